/*
 * Supplies the refusing defaults for login and request registration, and the channel services'
 * versions that store their arguments. Both Login overrides go through KeepLogin, so account and
 * callback are kept alike; ServiceMessage and RequestMessage later call what was stored here.
 */
#include "shell/voice/RealTimeBase.h"

namespace shell {

bool RealTimeBase::Login(const std::string&, const std::string&, const std::string&, EventUtils::EventWithString, int) {
  return false;
}

bool RealTimeBase::AddRequsetEvent(EventUtils::EventWithString) { return false; }

namespace {
// Both stand-ins keep what a service needs to answer later; no SDK answers.
bool KeepLogin(RealTimeBase& s, const std::string& openID, EventUtils::EventWithString callBack) {
  s._openID = openID;
  s.Callback = std::move(callBack);
  // False does not mean nothing was kept: the account and callback are already replaced.
  return false;
}
}  // namespace

bool RealTimeForGClound::Login(const std::string&, const std::string&, const std::string& openID,
                               EventUtils::EventWithString callBack, int) {
  return KeepLogin(*this, openID, std::move(callBack));
}
bool RealTimeForGClound::AddRequsetEvent(EventUtils::EventWithString callBack) {
  // Replaces any earlier callback; an empty one makes RequestMessage do nothing.
  RequsetPostCallBack = std::move(callBack);
  return false;
}

bool RealTimeForYouMi::Login(const std::string&, const std::string&, const std::string& openID,
                             EventUtils::EventWithString callBack, int) {
  return KeepLogin(*this, openID, std::move(callBack));
}
bool RealTimeForYouMi::AddRequsetEvent(EventUtils::EventWithString callBack) {
  RequsetPostCallBack = std::move(callBack);
  return false;
}

}  // namespace shell
