#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace portlex {

// An event of a business object: a handler that is set, tested and called like a
// std::function, held behind one pointer. Objects are made by the hundred thousand while an
// answer loads and their events are seldom set, so an unset event costs a null pointer.
template <typename Signature>
class TBizEvent;

template <typename R, typename... Args>
class TBizEvent<R(Args...)> {
  public:
    using Handler = std::function<R(Args...)>;

    TBizEvent() = default;
    TBizEvent(std::nullptr_t) {}

    template <typename F>
    requires(!std::is_same_v<std::decay_t<F>, TBizEvent> &&
             !std::is_same_v<std::decay_t<F>, std::nullptr_t> &&
             std::is_invocable_r_v<R, F&, Args...>) TBizEvent&
    operator=(F&& handler) {
        Handler made(std::forward<F>(handler));
        if (made) {
            handler_ = std::make_unique<Handler>(std::move(made));
        } else {
            handler_.reset();
        }
        return *this;
    }
    TBizEvent& operator=(std::nullptr_t) {
        handler_.reset();
        return *this;
    }

    explicit operator bool() const { return handler_ != nullptr; }
    // Raises std::bad_function_call when no handler is set.
    R operator()(Args... args) const {
        if (!handler_) throw std::bad_function_call();
        return (*handler_)(std::forward<Args>(args)...);
    }

  private:
    std::unique_ptr<Handler> handler_;
};

}  // namespace portlex
