#pragma once
// The control action names of the bindings source.
namespace datagen {

// Actions of the binding table.
constexpr int kBindingActions = 95;
// Name of each action (action 0: empty).
extern const char* const kActionNames[kBindingActions];

}  // namespace datagen
