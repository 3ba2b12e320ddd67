#include "tests/cw_support/pass_geometry.h"

#include <cmath>
#include <numbers>

namespace quendal::testing {

SatellitePass::SatellitePass(double altitudeKm, double maxElevationDegrees)
    : orbitRadiusKm_(kEarthRadiusKm + altitudeKm),
      angularSpeed_(
          std::sqrt(kEarthGravityKm3PerS2 / (orbitRadiusKm_ * orbitRadiusKm_ * orbitRadiusKm_))) {
  // Seen at elevation E, a satellite at radius r is at the central angle
  // acos(R cos E / r) - E from the station.
  const double e = maxElevationDegrees * std::numbers::pi / 180;
  const double beta = std::acos(kEarthRadiusKm * std::cos(e) / orbitRadiusKm_) - e;
  cosBeta_ = std::cos(beta);
}

double SatellitePass::cosGamma(double seconds) const {
  return cosBeta_ * std::cos(angularSpeed_ * seconds);
}

double SatellitePass::rangeKm(double seconds) const {
  const double r = orbitRadiusKm_;
  const double earth = kEarthRadiusKm;
  return std::sqrt(earth * earth + r * r - 2 * earth * r * cosGamma(seconds));
}

double SatellitePass::rangeRateKmPerSecond(double seconds) const {
  // d(range)/dt = -R r d(cos gamma)/dt / range.
  const double dCosGamma = -cosBeta_ * std::sin(angularSpeed_ * seconds) * angularSpeed_;
  return -kEarthRadiusKm * orbitRadiusKm_ * dCosGamma / rangeKm(seconds);
}

double SatellitePass::elevationDegrees(double seconds) const {
  const double sine = (orbitRadiusKm_ * cosGamma(seconds) - kEarthRadiusKm) / rangeKm(seconds);
  return std::asin(sine) * 180 / std::numbers::pi;
}

double SatellitePass::dopplerHz(double carrierHz, double seconds) const {
  return carrierHz * -rangeRateKmPerSecond(seconds) / kSpeedOfLightKmPerSecond;
}

} // namespace quendal::testing
