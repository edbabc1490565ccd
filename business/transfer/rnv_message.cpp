/*
 * Defines TRNVMessage's class info, gives each new message the service word "publicman", builds a
 * child message for an empty or matching element name and adds the class to the registry.
 */
#include "business/transfer/rnv_message.h"

#include "business/biz_class_registry.h"

namespace portlex {

PORTLEX_BIZ_DEFINE_CLASS(TRNVMessage, TBizObject, PORTLEX_TRNVMESSAGE_PROPS)

TRNVMessage::TRNVMessage() { ServiceWord = QStringLiteral("publicman"); }

std::unique_ptr<TBizObject> TRNVMessage::CreateChildByName(const QString& elementName) {
    const QString name = elementName.toLower();
    if (name.isEmpty() || name == QLatin1String("trnvmessage")) {
        return std::make_unique<TRNVMessage>();
    }
    return nullptr;
}

void RegisterMessageClasses() { RegisterBizClass(TRNVMessage::StaticClassInfo()); }

}  // namespace portlex
