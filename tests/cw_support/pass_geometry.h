#pragma once

// A satellite on a circular orbit passing over a ground station: range,
// range rate and elevation over time, and the Doppler shift they give.
//
// The Earth is a sphere that does not turn. The station lies at a central
// angle beta from the orbit's plane, chosen so that the pass peaks at the
// given elevation; the satellite moves along its orbit at the angular speed
// sqrt(mu / r^3). At t seconds from closest approach the central angle gamma
// between station and satellite has cos gamma = cos beta cos(omega t), and the
// range follows from the triangle Earth's centre - station - satellite.

namespace quendal::testing {

inline constexpr double kEarthRadiusKm = 6371.0;
inline constexpr double kEarthGravityKm3PerS2 = 398600.4418; // mu
inline constexpr double kSpeedOfLightKmPerSecond = 299792.458;

class SatellitePass {
public:
  SatellitePass(double altitudeKm, double maxElevationDegrees);

  // At `seconds` from closest approach (negative before it).
  double rangeKm(double seconds) const;
  double rangeRateKmPerSecond(double seconds) const; // negative while it approaches
  double elevationDegrees(double seconds) const;
  // The shift of a carrier of `carrierHz` sent from the satellite:
  // carrierHz * -range rate / c.
  double dopplerHz(double carrierHz, double seconds) const;

  double closestRangeKm() const { return rangeKm(0); }
  double orbitSpeedKmPerSecond() const { return orbitRadiusKm_ * angularSpeed_; }

private:
  double cosGamma(double seconds) const;

  double orbitRadiusKm_;
  double angularSpeed_; // radians per second
  double cosBeta_;
};

} // namespace quendal::testing
