#include "platform/loop/QtLoop.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>

#include "platform/core/StopRequest.h"

namespace loop {
namespace {

class QtTimer : public Timer {
 public:
  QtTimer() {
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      // A one-shot timer is disabled before its handler runs (QTimer has already stopped it).
      auto handler = handler_;
      if (handler) handler();
    });
  }

  void setInterval(int msecs) override {
    interval_ = msecs;
    timer_.setInterval(std::max(msecs, 0));
    if (enabled()) restart();
  }
  int interval() const override { return interval_; }
  void setEnabled(bool enabled) override {
    if (enabled) {
      restart();
    } else {
      timer_.stop();
      idleEnabled_ = false;
    }
  }
  // An armed timer whose interval is 0 or less is enabled but never ticks.
  bool enabled() const override { return timer_.isActive() || idleEnabled_; }
  void setSingleShot(bool singleShot) override { timer_.setSingleShot(singleShot); }
  bool singleShot() const override { return timer_.isSingleShot(); }
  void setHandler(std::function<void()> handler) override { handler_ = std::move(handler); }

 private:
  void restart() {
    timer_.stop();
    idleEnabled_ = interval_ <= 0;
    if (!idleEnabled_) timer_.start(interval_);
  }

  QTimer timer_;
  int interval_ = 1000;
  bool idleEnabled_ = false;
  std::function<void()> handler_;
};

}  // namespace

QtLoop::QtLoop() : context_(std::make_unique<QObject>()) {}

QtLoop::~QtLoop() = default;

std::unique_ptr<Timer> QtLoop::createTimer() { return std::make_unique<QtTimer>(); }

void QtLoop::post(std::function<void()> fn) {
  QMetaObject::invokeMethod(
      context_.get(),
      [fn = std::move(fn)] {
        if (fn) fn();
      },
      Qt::QueuedConnection);
}

void QtLoop::processEvents() { QCoreApplication::processEvents(); }

namespace {

int signalPipe[2] = {-1, -1};
std::function<void(int)>* terminationHandler = nullptr;

extern "C" void writeSignal(int signo) {
  // Set here, not on the loop: a transfer that blocks the loop's thread reads it and ends.
  core::requestStop();
  const unsigned char byte = static_cast<unsigned char>(signo);
  [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &byte, 1);
}

}  // namespace

void onTerminationSignal(std::function<void(int)> handler) {
  if (!terminationHandler) {
    terminationHandler = new std::function<void(int)>;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) return;
    ::fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
    // Owned by the application object, so it goes when the loop does.
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
      unsigned char byte = 0;
      if (::read(signalPipe[0], &byte, 1) == 1 && *terminationHandler) (*terminationHandler)(byte);
    });
    struct sigaction action {};
    action.sa_handler = writeSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
  }
  *terminationHandler = std::move(handler);
}

}  // namespace loop
