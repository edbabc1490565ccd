#pragma once

#include "business/biz_object.h"

namespace portlex {

#define PORTLEX_TRNVMESSAGE_PROPS(P, A) \
    P(MsgType, Integer)                 \
    P(LastReceiveTime, WideString)      \
    P(MsgContent, WideString)           \
    P(LoginGUID, WideString)            \
    P(FromUser, WideString)             \
    P(ClientIP, WideString)             \
    P(MsgTime, WideString)              \
    P(IdleTime, WideString)             \
    P(Mobile, WideString)               \
    P(DocId, Integer)

// A message the platform's message service pushes to the logged-in user. Its requests go to
// the message service (MsgServerUrl).
class TRNVMessage : public TBizObject {
    PORTLEX_BIZ_CLASS(TRNVMessage, TBizObject, PORTLEX_TRNVMESSAGE_PROPS)
  public:
    TRNVMessage();

    // A new TRNVMessage for an empty name or "trnvmessage" (letter case ignored); none for
    // any other name.
    std::unique_ptr<TBizObject> CreateChildByName(const QString& elementName) override;
};

// Registers the message classes in the class registry (GUI thread, at start).
void RegisterMessageClasses();

}  // namespace portlex
