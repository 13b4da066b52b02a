/*
 * Maps an event kind chosen at run time onto the typed handler templates, one switch for running
 * handlers and one for asking whether any exist. Both take the same set of kinds, so a new kind
 * needs a case in each.
 */
#include "engine/ui/EventData.h"

namespace engine::events {

bool Execute(GameObject* go, PointerEventData& d, EventKind kind) {
  switch (kind) {
    // The member pointer as third argument selects the template overload, so these calls do not
    // recurse into this function.
    case EventKind::PointerEnter:
      return Execute(go, d, &IPointerEnterHandler::OnPointerEnter);
    case EventKind::PointerExit:
      return Execute(go, d, &IPointerExitHandler::OnPointerExit);
    case EventKind::PointerDown:
      return Execute(go, d, &IPointerDownHandler::OnPointerDown);
    case EventKind::PointerUp:
      return Execute(go, d, &IPointerUpHandler::OnPointerUp);
    case EventKind::PointerClick:
      return Execute(go, d, &IPointerClickHandler::OnPointerClick);
    case EventKind::InitializePotentialDrag:
      return Execute(go, d, &IInitializePotentialDragHandler::OnInitializePotentialDrag);
    case EventKind::BeginDrag:
      return Execute(go, d, &IBeginDragHandler::OnBeginDrag);
    case EventKind::Drag:
      return Execute(go, d, &IDragHandler::OnDrag);
    case EventKind::EndDrag:
      return Execute(go, d, &IEndDragHandler::OnEndDrag);
    case EventKind::Drop:
      return Execute(go, d, &IDropHandler::OnDrop);
    case EventKind::Scroll:
      return Execute(go, d, &IScrollHandler::OnScroll);
    // The template deduces its data type from both the argument and the handler's parameter.
    // Without the upcast they would disagree and the call would not compile. The object is still
    // the caller's, so a handler's Use() shows in d.
    case EventKind::Select:
      return Execute(go, static_cast<BaseEventData&>(d), &ISelectHandler::OnSelect);
    case EventKind::Deselect:
      return Execute(go, static_cast<BaseEventData&>(d), &IDeselectHandler::OnDeselect);
    case EventKind::UpdateSelected:
      return Execute(go, static_cast<BaseEventData&>(d), &IUpdateSelectedHandler::OnUpdateSelected);
    // A pointer event is not an AxisEventData, so a new one is made that takes over only the event
    // system; handlers see moveDir None.
    case EventKind::Move: {
      AxisEventData axis;
      axis.eventSystem = d.eventSystem;
      return Execute(go, axis, &IMoveHandler::OnMove);
    }
    case EventKind::Submit:
      return Execute(go, static_cast<BaseEventData&>(d), &ISubmitHandler::OnSubmit);
    case EventKind::Cancel:
      return Execute(go, static_cast<BaseEventData&>(d), &ICancelHandler::OnCancel);
  }
  // Reached only by a value outside the enumerators. Leaving out a default label lets compilers
  // that check enum switches point out a kind without a case.
  return false;
}

bool HasHandler(const GameObject* go, EventKind kind) {
  switch (kind) {
    // The explicit template argument picks the typed overload, which looks for an active, enabled
    // component without running it.
    case EventKind::PointerEnter:
      return HasHandler<IPointerEnterHandler>(go);
    case EventKind::PointerExit:
      return HasHandler<IPointerExitHandler>(go);
    case EventKind::PointerDown:
      return HasHandler<IPointerDownHandler>(go);
    case EventKind::PointerUp:
      return HasHandler<IPointerUpHandler>(go);
    case EventKind::PointerClick:
      return HasHandler<IPointerClickHandler>(go);
    case EventKind::InitializePotentialDrag:
      return HasHandler<IInitializePotentialDragHandler>(go);
    case EventKind::BeginDrag:
      return HasHandler<IBeginDragHandler>(go);
    case EventKind::Drag:
      return HasHandler<IDragHandler>(go);
    case EventKind::EndDrag:
      return HasHandler<IEndDragHandler>(go);
    case EventKind::Drop:
      return HasHandler<IDropHandler>(go);
    case EventKind::Scroll:
      return HasHandler<IScrollHandler>(go);
    case EventKind::Select:
      return HasHandler<ISelectHandler>(go);
    case EventKind::Deselect:
      return HasHandler<IDeselectHandler>(go);
    case EventKind::UpdateSelected:
      return HasHandler<IUpdateSelectedHandler>(go);
    case EventKind::Move:
      return HasHandler<IMoveHandler>(go);
    case EventKind::Submit:
      return HasHandler<ISubmitHandler>(go);
    case EventKind::Cancel:
      return HasHandler<ICancelHandler>(go);
  }
  return false;
}

}  // namespace engine::events
