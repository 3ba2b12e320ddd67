/*
 * Lists the sources of a PulseAudio server and opens a record stream from one of them, handing its
 * samples to the owning thread through a QIODevice. PulseServer owns libpulse's threaded main loop
 * and one context, which it connects only when asked (sources or open) and only with the loop
 * locked. Context callbacks post sourcesChanged back to the server's thread. A PulseCapture keeps
 * the server alive through a shared_ptr. libpulse's thread copies each fragment into a
 * CaptureBuffer, which queues at most one readyRead at a time, and a stream that fails or ends is
 * reported as a queued failed signal.
 */
#include "ui/listening/pulse_sources.h"

#include <pulse/pulseaudio.h>

#include <QAudioFormat>
#include <QByteArray>
#include <QIODevice>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>

#include <atomic>
#include <string>

namespace quendal {
namespace {

// The rate samples are asked for; the server converts from the source's.
constexpr int kCaptureRate = 48000;
// How much the server gathers before it hands samples over: 20 ms.
constexpr std::uint32_t kFragmentBytes = kCaptureRate / 50 * sizeof(float);

// Holds libpulse's main loop locked for a scope.
class LoopLock {
public:
  // The lock is held for exactly the object's scope; callbacks already run with the loop locked.
  explicit LoopLock(pa_threaded_mainloop *loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
  ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
  LoopLock(const LoopLock &) = delete;
  LoopLock &operator=(const LoopLock &) = delete;

private:
  pa_threaded_mainloop *loop_;
};

// Waits, with the loop locked, until `operation` has run; false when it was
// cancelled (the server went away meanwhile).
bool waitFor(pa_threaded_mainloop *loop, pa_operation *operation) {
  if (operation == nullptr)
    return false;
  // pa_threaded_mainloop_wait releases the lock while it sleeps, so the operation's callback must
  // call pa_threaded_mainloop_signal or this never returns; both callbacks in sources() do.
  while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
    pa_threaded_mainloop_wait(loop);
  const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
  pa_operation_unref(operation);
  return done;
}

// Lives on sources()' stack while its operations run; waitFor does not return before they finish,
// so the callbacks never see it gone.
struct SourceListing {
  pa_threaded_mainloop *loop;
  std::string defaultSource;
  std::vector<InputDevice> sources;
};

// The samples of a capture stream: libpulse's thread appends, the window's
// thread reads; readyRead is said on the window's thread.
class CaptureBuffer : public QIODevice {
public:
  // Opened at construction, so a reader can call readAll without opening it.
  CaptureBuffer() { open(QIODevice::ReadOnly); }
  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override {
    const QMutexLocker locker(&mutex_);
    // Counts the bytes not yet taken plus any that QIODevice has already pulled into its own
    // buffer.
    return bytes_.size() + QIODevice::bytesAvailable();
  }
  // From libpulse's thread.
  void append(const void *data, std::size_t size) {
    {
      const QMutexLocker locker(&mutex_);
      bytes_.append(static_cast<const char *>(data), static_cast<qsizetype>(size));
    }
    // One readyRead waits at a time: it reads all there is.
    if (!told_.exchange(true)) {
      QMetaObject::invokeMethod(
          this,
          [this] {
            // Cleared before the emit, so bytes that arrive while readyRead is being handled queue
            // another one rather than waiting unseen.
            told_ = false;
            emit readyRead();
          },
          Qt::QueuedConnection);
    }
  }

protected:
  qint64 readData(char *data, qint64 maxSize) override {
    const QMutexLocker locker(&mutex_);
    // Hands over at most maxSize: with 1000 bytes waiting and maxSize 4096 it returns 1000 and
    // leaves the buffer empty.
    const qint64 size = std::min<qint64>(maxSize, bytes_.size());
    std::copy_n(bytes_.constData(), size, data);
    bytes_.remove(0, size);
    return size;
  }
  // The buffer is read-only: every write fails.
  qint64 writeData(const char *, qint64) override { return -1; }

private:
  mutable QMutex mutex_;
  QByteArray bytes_;
  std::atomic<bool> told_{false};
};

} // namespace

// A record stream from one source of the server.
class PulseCapture : public LiveSource {
public:
  PulseCapture(std::shared_ptr<PulseServer> server, InputDevice input)
      : server_(std::move(server)), input_(std::move(input)) {}
  ~PulseCapture() override {
    const LoopLock lock(server_->loop_);
    if (stream_ != nullptr) {
      // Callbacks are cleared under the loop lock before the stream is disconnected, so libpulse's
      // thread cannot call into this object once it is gone; server_ keeps the loop alive until
      // then.
      pa_stream_set_read_callback(stream_, nullptr, nullptr);
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
    }
  }
  PulseCapture(const PulseCapture &) = delete;
  PulseCapture &operator=(const PulseCapture &) = delete;

  bool start(QString &error) {
    const LoopLock lock(server_->loop_);
    if (!server_->connectLocked()) {
      error = QStringLiteral("no sound server is running");
      return false;
    }
    // Mono float samples in native byte order at kCaptureRate; format() reports the same, so the
    // bytes and their description agree.
    const pa_sample_spec sampleFormat{PA_SAMPLE_FLOAT32NE, kCaptureRate, 1};
    stream_ = pa_stream_new(server_->context_, "Morse decoder", &sampleFormat, nullptr);
    if (stream_ == nullptr) {
      error = QString::fromUtf8(pa_strerror(pa_context_errno(server_->context_)));
      return false;
    }
    pa_stream_set_state_callback(stream_, &PulseCapture::onState, this);
    pa_stream_set_read_callback(stream_, &PulseCapture::onRead, this);
    pa_buffer_attr attributes{};
    // With maxlength at -1 the server chooses the largest buffer it allows.
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    // 48000 / 50 = 960 samples of 4 bytes, so the server hands over 3840 bytes at a time.
    attributes.fragsize = kFragmentBytes;
    // Drops the prefix that sources() puts in front of the server's name for the source.
    const QByteArray name = input_.id.mid(static_cast<qsizetype>(sizeof kPulseIdPrefix - 1));
    // A source that goes ends the stream rather than move it to another
    // source without a word.
    const auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(stream_, name.constData(), &attributes, flags) < 0) {
      error = QString::fromUtf8(pa_strerror(pa_context_errno(server_->context_)));
      return false;
    }
    // onState signals the loop at every state change, so each wait wakes once the stream has moved
    // on; a failed or terminated stream ends it with an error.
    for (;;) {
      const pa_stream_state_t state = pa_stream_get_state(stream_);
      if (state == PA_STREAM_READY)
        return true;
      if (!PA_STREAM_IS_GOOD(state)) {
        error = QStringLiteral("the sound server did not open it: %1")
                    .arg(QString::fromUtf8(pa_strerror(pa_context_errno(server_->context_))));
        return false;
      }
      pa_threaded_mainloop_wait(server_->loop_);
    }
  }

  // buffer_ is mutable, so this const getter can return it as a writable device.
  QIODevice *device() const override { return &buffer_; }
  QAudioFormat format() const override {
    QAudioFormat format;
    format.setSampleRate(kCaptureRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Float);
    return format;
  }

private:
  // On libpulse's thread, the loop locked.
  static void onState(pa_stream *stream, void *self) {
    auto *capture = static_cast<PulseCapture *>(self);
    // Signalled before anything else, so start() sees every change, including the failing ones.
    pa_threaded_mainloop_signal(capture->server_->loop_, 0);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state != PA_STREAM_FAILED && state != PA_STREAM_TERMINATED)
      return;
    // A context that is no longer good means the whole connection ended; otherwise the source
    // itself went, because the stream may not move to another one.
    const bool serverGone =
        !PA_CONTEXT_IS_GOOD(pa_context_get_state(pa_stream_get_context(stream)));
    const QString reason = serverGone ? QStringLiteral("the sound server stopped")
                                      : inputGoneReason(capture->input_.description);
    QMetaObject::invokeMethod(
        capture, [capture, reason] { emit capture->failed(reason); }, Qt::QueuedConnection);
  }
  // Drains every readable fragment, peeking each one and dropping it afterwards; a failed peek, or
  // one of size 0, ends the loop without a drop.
  static void onRead(pa_stream *stream, std::size_t, void *self) {
    auto *capture = static_cast<PulseCapture *>(self);
    while (pa_stream_readable_size(stream) > 0) {
      const void *data = nullptr;
      std::size_t size = 0;
      if (pa_stream_peek(stream, &data, &size) < 0 || size == 0)
        return;
      // A hole (no data where the server lost some) is skipped.
      if (data != nullptr)
        capture->buffer_.append(data, size);
      // A hole is dropped as well, so the next peek moves past it.
      pa_stream_drop(stream);
    }
  }

  std::shared_ptr<PulseServer> server_;
  InputDevice input_;
  pa_stream *stream_ = nullptr;
  mutable CaptureBuffer buffer_;
};

PulseServer::PulseServer() {
  loop_ = pa_threaded_mainloop_new();
  // A loop that cannot start is freed; a null loop_ makes sources() give nullopt and open() fail.
  if (loop_ != nullptr && pa_threaded_mainloop_start(loop_) < 0) {
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
  }
}

PulseServer::~PulseServer() {
  if (loop_ == nullptr)
    return;
  {
    const LoopLock lock(loop_);
    // The context goes while the loop is locked; the loop is stopped and freed only after this
    // scope has released the lock.
    dropContextLocked();
  }
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
}

void PulseServer::dropContextLocked() {
  if (context_ == nullptr)
    return;
  // Both callbacks are cleared before the disconnect, so none reaches this server about a context
  // it has dropped.
  pa_context_set_state_callback(context_, nullptr, nullptr);
  pa_context_set_subscribe_callback(context_, nullptr, nullptr);
  pa_context_disconnect(context_);
  pa_context_unref(context_);
  context_ = nullptr;
}

void PulseServer::tellSourcesChanged() {
  // Queued, so sourcesChanged is emitted on the server's own thread rather than on libpulse's.
  QMetaObject::invokeMethod(
      this, [this] { emit sourcesChanged(); }, Qt::QueuedConnection);
}

bool PulseServer::connectLocked() {
  if (loop_ == nullptr)
    return false;
  // A ready context is reused; a context in any other state is dropped and a new one is made.
  if (context_ != nullptr && pa_context_get_state(context_) == PA_CONTEXT_READY)
    return true;
  dropContextLocked();
  context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Quendal CW Telemetry Decoder");
  if (context_ == nullptr)
    return false;
  pa_context_set_state_callback(
      context_,
      [](pa_context *context, void *self) {
        auto *server = static_cast<PulseServer *>(self);
        // Signals first, so connectLocked's wait sees the new state.
        pa_threaded_mainloop_signal(server->loop_, 0);
        // A server that ends takes its sources with it.
        const pa_context_state_t state = pa_context_get_state(context);
        if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED)
          server->tellSourcesChanged();
      },
      this);
  // No server is started for the program: one that is not running is told.
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    dropContextLocked();
    return false;
  }
  // Waits, as PulseCapture::start does, until the context is ready or can no longer become so.
  for (;;) {
    const pa_context_state_t state = pa_context_get_state(context_);
    if (state == PA_CONTEXT_READY)
      break;
    if (!PA_CONTEXT_IS_GOOD(state)) {
      dropContextLocked();
      return false;
    }
    pa_threaded_mainloop_wait(loop_);
  }
  pa_context_set_subscribe_callback(
      context_,
      [](pa_context *, pa_subscription_event_type_t, std::uint32_t, void *self) {
        static_cast<PulseServer *>(self)->tellSourcesChanged();
      },
      this);
  // The subscription is not waited for: only this reference to the operation is released.
  pa_operation *subscription =
      pa_context_subscribe(context_,
                           static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE |
                                                               PA_SUBSCRIPTION_MASK_SERVER),
                           nullptr, nullptr);
  if (subscription != nullptr)
    pa_operation_unref(subscription);
  return true;
}

std::optional<std::vector<InputDevice>> PulseServer::sources() {
  if (loop_ == nullptr)
    return std::nullopt;
  const LoopLock lock(loop_);
  if (!connectLocked())
    return std::nullopt;
  SourceListing listing{loop_, {}, {}};
  // Server info comes first, so defaultSource is known when the list callback marks the default
  // source.
  const bool askedServer =
      waitFor(loop_, pa_context_get_server_info(
                         context_,
                         [](pa_context *, const pa_server_info *info, void *data) {
                           auto *listing = static_cast<SourceListing *>(data);
                           if (info != nullptr && info->default_source_name != nullptr)
                             listing->defaultSource = info->default_source_name;
                           pa_threaded_mainloop_signal(listing->loop, 0);
                         },
                         &listing));
  const bool listed =
      waitFor(loop_, pa_context_get_source_info_list(
                         context_,
                         [](pa_context *, const pa_source_info *info, int last, void *data) {
                           auto *listing = static_cast<SourceListing *>(data);
                           // The list callback runs once per source with last 0, then once more
                           // with last nonzero and no source; it signals each time, and waitFor
                           // checks the operation's state.
                           if (last == 0 && info != nullptr && info->name != nullptr) {
                             const QByteArray name(info->name);
                             const QString description = info->description != nullptr
                                                             ? QString::fromUtf8(info->description)
                                                             : QString::fromUtf8(name);
                             listing->sources.push_back({kPulseIdPrefix + name, description,
                                                         listing->defaultSource == info->name});
                           }
                           pa_threaded_mainloop_signal(listing->loop, 0);
                         },
                         &listing));
  // If either request was cancelled, no list is returned, not even the sources gathered so far.
  if (!askedServer || !listed)
    return std::nullopt;
  return std::move(listing.sources);
}

std::unique_ptr<LiveSource> PulseServer::open(const InputDevice &input, QString &error) {
  if (loop_ == nullptr) {
    error = QStringLiteral("no sound server is running");
    return nullptr;
  }
  // shared_from_this requires this PulseServer to be owned by a shared_ptr.
  auto capture = std::make_unique<PulseCapture>(shared_from_this(), input);
  // When start fails, the capture is destroyed here, and its destructor disconnects any stream
  // that start had created.
  if (!capture->start(error))
    return nullptr;
  return capture;
}

} // namespace quendal
