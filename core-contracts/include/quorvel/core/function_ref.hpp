#pragma once
// A non-owning reference to a callable, for callbacks that never outlive the call.

#include <memory>
#include <type_traits>
#include <utility>

namespace quorvel::core {

template <class Signature>
class FunctionRef;

template <class R, class... Args>
class FunctionRef<R(Args...)> {
public:
  // A plain function (or a pointer to one).
  template <class F>
    requires std::is_function_v<F> && std::is_invocable_r_v<R, F&, Args...>
  FunctionRef(F* f) noexcept  // NOLINT(google-explicit-constructor)
      : target_{.function = reinterpret_cast<void (*)()>(f)}, call_([](Target target, Args... args) -> R {
          return reinterpret_cast<F*>(target.function)(std::forward<Args>(args)...);
        }) {}

  // Any other callable object, referred to, not copied.
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> &&
             !std::is_function_v<std::remove_reference_t<F>> && !std::is_pointer_v<std::remove_cvref_t<F>> &&
             std::is_invocable_r_v<R, F&, Args...>)
  FunctionRef(F&& f) noexcept  // NOLINT(google-explicit-constructor)
      : target_{.object = const_cast<void*>(static_cast<const void*>(std::addressof(f)))},
        call_([](Target target, Args... args) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(target.object))(std::forward<Args>(args)...);
        }) {}

  R operator()(Args... args) const { return call_(target_, std::forward<Args>(args)...); }

private:
  union Target {
    void* object;
    void (*function)();
  };
  Target target_;
  R (*call_)(Target, Args...);
};

}  // namespace quorvel::core
