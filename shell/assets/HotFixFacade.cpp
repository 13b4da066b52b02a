/*
 * Keeps one process-wide facade in a function-local static, so the default exists from the first
 * Get; Install swaps it, dropping the slot's ownership of the former one.
 */
#include "shell/assets/HotFixFacade.h"

namespace shell {

namespace {
std::shared_ptr<HotFixFacade>& Slot() {
  static std::shared_ptr<HotFixFacade> facade = std::make_shared<HotFixFacade>();
  return facade;
}
}  // namespace

HotFixFacade& HotFixFacade::Get() { return *Slot(); }

void HotFixFacade::Install(std::shared_ptr<HotFixFacade> facade) {
  Slot() = facade ? std::move(facade) : std::make_shared<HotFixFacade>();
}

}  // namespace shell
