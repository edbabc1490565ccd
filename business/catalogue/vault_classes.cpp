/*
 * Defines the vault classes declared in vault_classes.h: each is registered with TBizObject as
 * base and its property list, and each constructor sets the service word "vaultman" and its class
 * id, plus for some a caption id, object type, key index or sending and loading flags. The vault,
 * location, workspace and folder narrow BeforeRequest to a fixed list of request kinds, and vault,
 * location and folder narrow LoadResponse to the same list; the workspace loader is in
 * vault_answer_loading.cpp. Of the child-creation overrides here only the vault's yields objects;
 * the workspace and code classes pick their answer parser per kind, and folder insertion marks the
 * object first.
 */
#include "business/catalogue/vault_classes.h"

#include "business/catalogue/catalogue_helpers.h"

namespace portlex {

using catalogue::KindIn;

// Each line pairs with the PORTLEX_BIZ_CLASS line in the header, naming the same base and the same
// property list macro.
PORTLEX_BIZ_DEFINE_CLASS(TRNVVault, TBizObject, PORTLEX_TRNVVAULT_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRNVLoc, TBizObject, PORTLEX_TRNVLOC_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRNVWorkSpace, TBizObject, PORTLEX_TRNVWORKSPACE_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRNVFdr, TBizObject, PORTLEX_TRNVFDR_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRNVFdrH, TBizObject, PORTLEX_TRNVFDRH_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRNVShortCut, TBizObject, PORTLEX_TRNVSHORTCUT_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRNVDefC, TBizObject, PORTLEX_TRNVDEFC_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRNVKeyC, TBizObject, PORTLEX_TRNVKEYC_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRNVKeyCTempProp, TBizObject, PORTLEX_TRNVKEYCTEMPPROP_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRNVDefPropSet, TBizObject, PORTLEX_TRNVDEFPROPSET_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRNVDelObj, TBizObject, PORTLEX_TRNVDELOBJ_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRNVKeycSketchDoc, TBizObject, PORTLEX_TRNVKEYCSKETCHDOC_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRNVkeycCombList, TBizObject, PORTLEX_TRNVKEYCCOMBLIST_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRNVFavouriteType, TBizObject, PORTLEX_TRNVFAVOURITETYPE_PROPS)
PORTLEX_BIZ_DEFINE_CLASS(TRNVFavourite, TBizObject, PORTLEX_TRNVFAVOURITE_PROPS)

TRNVVault::TRNVVault() {
    ServiceWord = QStringLiteral("vaultman");
    ClassId = QStringLiteral("rnvvault");
    CaptionId = 159;
}

void TRNVVault::BeforeRequest(quint8 kind) {
    // Passes kinds 0 to 5 only; 16 and 17, which location and folder accept, do nothing for a
    // vault.
    if (KindIn(kind, {0, 1, 2, 3, 4, 5})) TBizObject::BeforeRequest(kind);
}

void TRNVVault::LoadResponse(quint8 kind) {
    if (KindIn(kind, {0, 1, 2, 3, 4, 5})) TBizObject::LoadResponse(kind);
}

TRNVLoc::TRNVLoc() {
    ServiceWord = QStringLiteral("vaultman");
    ClassId = QStringLiteral("rnvloc");
    CaptionId = 160;
    // Qualified to reach the inherited KeyIndex; the same value 2 is set for TRNVFdrH,
    // TRNVDefPropSet, TRNVKeycSketchDoc and TRNVkeycCombList.
    TBizObject::KeyIndex = 2;
}

std::unique_ptr<TBizObject> TRNVLoc::CreateChildByName(const QString& elementName) {
    (void)elementName;
    // No element name yields a child; TRNVVault::CreateChildByName below is where locations are
    // built.
    return nullptr;
}

void TRNVLoc::BeforeRequest(quint8 kind) {
    if (KindIn(kind, {0, 1, 2, 3, 4, 16, 17})) TBizObject::BeforeRequest(kind);
}

void TRNVLoc::LoadResponse(quint8 kind) {
    if (KindIn(kind, {0, 1, 2, 3, 4, 16, 17})) TBizObject::LoadResponse(kind);
}

TRNVWorkSpace::TRNVWorkSpace() {
    ServiceWord = QStringLiteral("vaultman");
    ClassId = QStringLiteral("rnvworkspace");
    CaptionId = 181;
    // Qualified because the workspace has its own ObjType property, which hides the inherited
    // member; plain ObjType would set the property instead.
    TBizObject::ObjType = 1;
    SendAllItemProps = true;
    // The only class in this file that sets LoadResultItemLists.
    LoadResultItemLists = true;
}

std::unique_ptr<TBizObject> TRNVWorkSpace::CreateChildByName(const QString& elementName) {
    (void)elementName;
    return nullptr;
}

void TRNVWorkSpace::BeforeRequest(quint8 kind) {
    // Same kind list as the vault's; this class's LoadResponse, in vault_answer_loading.cpp,
    // filters with named kinds instead.
    if (KindIn(kind, {0, 1, 2, 3, 4, 5})) TBizObject::BeforeRequest(kind);
}

TRNVFdr::TRNVFdr() {
    ServiceWord = QStringLiteral("vaultman");
    ClassId = QStringLiteral("rnvfdr");
    CaptionId = 161;
    TBizObject::ObjType = 2;
    SendAllItemProps = true;
}

std::unique_ptr<TBizObject> TRNVFdr::CreateChildByName(const QString& elementName) {
    (void)elementName;
    return nullptr;
}

void TRNVFdr::BeforeRequest(quint8 kind) {
    // Accepts 6 and 17 but not 5 or 16, in both steps.
    if (KindIn(kind, {0, 1, 2, 3, 4, 6, 17})) TBizObject::BeforeRequest(kind);
}

void TRNVFdr::LoadResponse(quint8 kind) {
    if (KindIn(kind, {0, 1, 2, 3, 4, 6, 17})) TBizObject::LoadResponse(kind);
}

TRNVFdrH::TRNVFdrH() {
    ServiceWord = QStringLiteral("vaultman");
    ClassId = QStringLiteral("rnvfdrh");
    TBizObject::KeyIndex = 2;
}

std::unique_ptr<TBizObject> TRNVFdrH::CreateChildByName(const QString& elementName) {
    (void)elementName;
    return nullptr;
}

TRNVShortCut::TRNVShortCut() {
    ServiceWord = QStringLiteral("vaultman");
    ClassId = QStringLiteral("rnvshortcut");
    CaptionId = 200;
    TBizObject::ObjType = 25;
}

std::unique_ptr<TBizObject> TRNVShortCut::CreateChildByName(const QString& elementName) {
    (void)elementName;
    return nullptr;
}

TRNVDefC::TRNVDefC() {
    ServiceWord = QStringLiteral("vaultman");
    ClassId = QStringLiteral("rnvdefc");
    TBizObject::ObjType = 39;
    SendAllItemProps = true;
}

std::unique_ptr<TBizObject> TRNVDefC::CreateChildByName(const QString& elementName) {
    (void)elementName;
    return nullptr;
}

TRNVKeyC::TRNVKeyC() {
    ServiceWord = QStringLiteral("vaultman");
    ClassId = QStringLiteral("rnvkeyc");
    // Qualified for the same reason as in the workspace: TRNVKeyC also declares an ObjType
    // property.
    TBizObject::ObjType = 17;
    SendAllItemProps = true;
}

std::unique_ptr<TBizObject> TRNVKeyC::CreateChildByName(const QString& elementName) {
    (void)elementName;
    return nullptr;
}

TRNVKeyCTempProp::TRNVKeyCTempProp() {
    ServiceWord = QStringLiteral("vaultman");
    ClassId = QStringLiteral("rnvkeyctempprop");
}

TRNVDefPropSet::TRNVDefPropSet() {
    ServiceWord = QStringLiteral("vaultman");
    ClassId = QStringLiteral("rnvdefpropset");
    TBizObject::KeyIndex = 2;
}

TRNVDelObj::TRNVDelObj() {
    ServiceWord = QStringLiteral("vaultman");
    ClassId = QStringLiteral("rnvdelobj");
    SendAllItemProps = true;
}

TRNVKeycSketchDoc::TRNVKeycSketchDoc() {
    ServiceWord = QStringLiteral("vaultman");
    ClassId = QStringLiteral("rnvkeycsketchdoc");
    TBizObject::KeyIndex = 2;
}

TRNVkeycCombList::TRNVkeycCombList() {
    ServiceWord = QStringLiteral("vaultman");
    ClassId = QStringLiteral("rnvkeyccomblist");
    TBizObject::KeyIndex = 2;
}

TRNVFavouriteType::TRNVFavouriteType() {
    ServiceWord = QStringLiteral("vaultman");
    ClassId = QStringLiteral("rnvfavouritetype");
}

TRNVFavourite::TRNVFavourite() {
    ServiceWord = QStringLiteral("vaultman");
    ClassId = QStringLiteral("rnvfavourite");
}

std::unique_ptr<TBizObject> TRNVVault::CreateChildByName(const QString& elementName) {
    // Lowercased first, so "TRNVLoc" and "trnvloc" both give a location; "trnvfdr" or any other
    // name gives null, and an empty name a vault.
    const QString name = elementName.toLower();
    if (name.isEmpty() || name == QLatin1String("trnvvault")) return std::make_unique<TRNVVault>();
    if (name == QLatin1String("trnvloc")) return std::make_unique<TRNVLoc>();
    return nullptr;
}

// Kind 4 answers of a workspace are read on the DOM road, which its own loader needs.
bool TRNVWorkSpace::UsesSaxParser(quint8 kind) {
    // Other kinds keep the base class's choice.
    return kind == kKindSelectRef ? false : TBizObject::UsesSaxParser(kind);
}

// Does not consult the base: every kind other than kKindSelectRef returns false.
bool TRNVKeyC::UsesSaxParser(quint8 kind) { return kind == kKindSelectRef; }

QByteArray TRNVFdr::Insert(quint8 progressMode) {
    // Stays 1 after the call returns, also when the base Insert throws.
    SysBuiltinObj = 1;
    return TBizObject::Insert(progressMode);
}

}  // namespace portlex
