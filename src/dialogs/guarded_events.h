#pragma once
// Events reach the dialog logic from inside the window system's event loop,
// which must never be unwound by an exception (out of memory while building
// a text, say). This wrapper catches whatever a handler throws and ends the
// dialog as failed instead.
#include <functional>
#include <string>

#include "dialogs/window_services.h"

namespace kvo::dialogs {

class GuardedEvents final : public DialogEvents {
 public:
  // onFailure runs once, after the first handler that threw; later events
  // are dropped.
  GuardedEvents(DialogEvents& inner, std::function<void()> onFailure)
      : inner_(inner), onFailure_(std::move(onFailure)) {}

  void command(int32_t id) override {
    run([&] { inner_.command(id); });
  }
  void boxChanged(int32_t control) override {
    run([&] { inner_.boxChanged(control); });
  }
  void dropDown(int32_t button) override {
    run([&] { inner_.dropDown(button); });
  }
  void timer(int32_t timerId) override {
    run([&] { inner_.timer(timerId); });
  }
  void editMenuOpening() override {
    run([&] { inner_.editMenuOpening(); });
  }
  bool keyPressed(const KeyPress& key) override {
    bool consumed = false;
    run([&] { consumed = inner_.keyPressed(key); });
    return consumed;
  }
  void listDoubleClick(int32_t row) override {
    run([&] { inner_.listDoubleClick(row); });
  }
  void listContextMenu(Point point) override {
    run([&] { inner_.listContextMenu(point); });
  }
  void resized(int32_t width, int32_t height) override {
    run([&] { inner_.resized(width, height); });
  }
  void helpRequested(int32_t id) override {
    run([&] { inner_.helpRequested(id); });
  }
  std::string tooltip(int32_t button) override {
    std::string text;
    run([&] { text = inner_.tooltip(button); });
    return text;
  }

  bool failed() const { return failed_; }

 private:
  template <class Handler>
  void run(Handler handler) noexcept {
    if (failed_) return;
    try {
      handler();
    } catch (...) {
      failed_ = true;
      try {
        onFailure_();
      } catch (...) {
        // Nothing more can be done from inside the loop.
      }
    }
  }

  DialogEvents& inner_;
  std::function<void()> onFailure_;
  bool failed_ = false;
};

}  // namespace kvo::dialogs
