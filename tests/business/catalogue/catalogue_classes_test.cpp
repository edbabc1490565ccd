/*
 * Tests the business catalogue classes through the class registry, without any network. SetUp
 * registers the business classes before each test. Make then builds an object by its registered
 * name; if the name is missing it records a failure and falls back to a plain TBizObject, so later
 * checks fail one by one instead of crashing. Table-driven tests use SCOPED_TRACE so each failure
 * names its row. The tests check which lists constructors fill, that destruction frees the lists
 * an object holds, how CreateChildByName picks a class, which request kinds choose the SAX parser,
 * and how answer XML fills typed item lists.
 */
#include <gtest/gtest.h>

#include "business/biz_class_registry.h"
#include "business/catalogue/business_classes.h"
#include "business/catalogue/login_entry_classes.h"
#include "business/catalogue/rights_org_classes.h"
#include "business/catalogue/system_classes.h"
#include "business/catalogue/vault_classes.h"
#include "foundation/error.h"
#include "tests/common/qt_printers.h"

// Construction values, owned lists, child factories, parser choices and lookup by name.
namespace portlex {
namespace {

class CatalogueClassesTest : public ::testing::Test {
  protected:
    // Registering in every test is harmless, because the lookup test shows that a second
    // registration leaves the registry as it was.
    void SetUp() override { RegisterBusinessClasses(); }

    static std::unique_ptr<TBizObject> Make(const char* name) {
        const TBizClassInfo* info = FindBizClass(QLatin1String(name));
        EXPECT_NE(info, nullptr) << name;
        // A failed EXPECT_NE does not stop the test, so the base object keeps the later field
        // checks from dereferencing null.
        return std::unique_ptr<TBizObject>(info != nullptr ? info->create() : new TBizObject);
    }
};

TEST_F(CatalogueClassesTest, ConstructionValues) {
    struct Row {
        const char* name;
        const char* service;
        int caption, objType, keyIndex;
        bool sendAll, resultItemLists;
    };
    // Each row gives the class name, then the expected ServiceWord, CaptionId, ObjType, KeyIndex,
    // SendAllItemProps and LoadResultItemLists. An empty service string, as for TRNVPositionUser,
    // expects an empty ServiceWord. TRNVWorkSpace is the only row that loads result item lists.
    const Row rows[] = {
        {"TRNVMod", "authman", 0, 0, 1, false, false},
        {"TRNVObjRight", "authman", 0, 0, 2, true, false},
        {"TRNVObjCross", "authman", 0, 0, 3, false, false},
        {"TRNVRole", "authman", 153, 14, 1, true, false},
        {"TRNVOrg", "authman", 152, 12, 1, true, false},
        {"TRNVUser", "authman", 155, 13, 1, true, false},
        {"TRNVOnlineUser", "authman", 0, 13, 1, false, false},
        {"TRNVPositionUser", "", 0, 0, 1, false, false},
        {"TRNVUserG", "authman", 0, 15, 1, false, false},
        {"TRNVDocCache", "docman", 0, 0, 1, true, false},
        {"TRNVMemo", "workman", 178, 0, 1, false, false},
        {"TRnVArea", "crmserviceman", 0, 0, 1, false, false},
        {"TRNVGroupPosition", "authman", 0, 36, 1, false, false},
        {"TRnvDict", "authman", 0, 0, 1, false, false},
        {"TRNVSysConf", "sysman", 0, 0, 1, false, false},
        {"TRNVSysLog", "sysman", 0, 27, 1, false, false},
        {"TRNVSchUser", "sysman", 0, 0, 2, false, false},
        {"TRNVExtObj", "sysman", 0, 0, 1, false, false},
        {"TClientCache", "", 0, 0, 1, false, false},
        {"TRNVServiceurl", "", 0, 0, 1, false, false},
        {"TRNVVault", "vaultman", 159, 0, 1, false, false},
        {"TRNVLoc", "vaultman", 160, 0, 2, false, false},
        {"TRNVWorkSpace", "vaultman", 181, 1, 1, true, true},
        {"TRNVFdr", "vaultman", 161, 2, 1, true, false},
        {"TRNVFdrH", "vaultman", 0, 0, 2, false, false},
        {"TRNVShortCut", "vaultman", 200, 25, 1, false, false},
        {"TRNVDefC", "vaultman", 0, 39, 1, true, false},
        {"TRNVKeyC", "vaultman", 0, 17, 1, true, false},
        {"TRNVDelObj", "vaultman", 0, 0, 1, true, false},
        {"TRNVkeycCombList", "vaultman", 0, 0, 2, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::unique_ptr<TBizObject> object = Make(row.name);
        EXPECT_EQ(object->ServiceWord, QLatin1String(row.service));
        EXPECT_EQ(object->CaptionId, row.caption);
        EXPECT_EQ(object->ObjType, row.objType);
        EXPECT_EQ(object->KeyIndex, row.keyIndex);
        EXPECT_EQ(object->SendAllItemProps, row.sendAll);
        EXPECT_EQ(object->LoadResultItemLists, row.resultItemLists);
    }
    // Vault classes name their class word without the "T".
    EXPECT_EQ(Make("TRNVkeycCombList")->ClassId, QStringLiteral("rnvkeyccomblist"));
    // A published ObjType is a property of its own.
    EXPECT_EQ(TRNVExtObj().ObjType, 100);
    // TRNVSysConf picks the SAX parser for a select even though UseSax is never set here, so the
    // kind alone decides it.
    EXPECT_EQ(TRNVSysConf().UsesSaxParser(kKindSelect), true);
}

TEST_F(CatalogueClassesTest, ConstructorsCreateTheirListsAndObjectsFreeEveryList) {
    TRNVOrg org;
    EXPECT_NE(org.OrgRelofOrg, nullptr);
    EXPECT_NE(org.PositionOfOrg, nullptr);
    // Not every list exists after construction: UserOfOrg stays null while the other two org lists
    // are created.
    EXPECT_EQ(org.UserOfOrg, nullptr);
    EXPECT_NE(TRNVOrgPosition().OrgPositionOfOrg, nullptr);
    TRNVInvOrgSearch search;
    EXPECT_NE(search.DefPropSetOfInvOrgSearch, nullptr);
    EXPECT_NE(search.ItemFormControlSearchOfInvOrgSearch, nullptr);
    EXPECT_NE(search.BomFormControlSearchOfInvOrgSearch, nullptr);

    // Lists the object holds are freed with it, also those it did not create.
    static int freed = 0;
    // The destructor counts each freed item; freed is static so this local struct can reach it
    // without a capture.
    struct Counted : TRNVRight {
        ~Counted() override { ++freed; }
    };
    // A static keeps its value across repeated runs of the test, so it is reset before counting.
    freed = 0;
    {
        TRNVUser user;
        // Four lists are assigned from outside the user's constructor, each holding one Counted,
        // and the org gets one more. A count of 5 after the block shows that every assigned list
        // and its items were destroyed with their owner.
        for (std::unique_ptr<TBizList>* list :
             {&user.ObjRightOfUser, &user.WFOfUser, &user.UserGofUser, &user.OrgOfUser}) {
            *list = std::make_unique<TBizList>();
            (*list)->Add(std::make_unique<Counted>());
        }
        TRNVOrg owner;
        owner.ObjRightOfOrg = std::make_unique<TBizList>();
        owner.ObjRightOfOrg->Add(std::make_unique<Counted>());
    }
    EXPECT_EQ(freed, 5);
}

TEST_F(CatalogueClassesTest, ChildFactories) {
    struct Row {
        const char* owner;
        const char* element;
        const char* made;  // null: none
    };
    // Each row gives the owner class, the element passed to CreateChildByName, and the expected
    // class or null. TRNVMod makes itself for an empty name or its own name in any case. TRNVOrg
    // and TRNVFdr refuse even their own name. The last two rows fall through to the base factory.
    const Row rows[] = {
        {"TRNVMod", "", "TRNVMod"},
        {"TRNVMod", "trnvmod", "TRNVMod"},
        {"TRNVMod", "TRNVMOD", "TRNVMod"},
        {"TRNVMod", "trnvrole", nullptr},
        {"TRNVUserG", "trnvuserg", "TRNVUserG"},
        {"TRNVUserG", "TRNVUser", "TRNVUser"},
        {"TRNVUserG", "TRNVRole", nullptr},
        {"TRNVOrg", "TRNVOrg", nullptr},
        {"TRNVposition", "", nullptr},
        {"TRNVVault", "", "TRNVVault"},
        {"TRNVVault", "TRNVLoc", "TRNVLoc"},
        {"TRNVVault", "trnvloc", "TRNVLoc"},
        {"TRNVVault", "TRNVFdr", nullptr},
        {"TRNVFdr", "TRNVFdr", nullptr},
        {"TRNVKeyC", "", nullptr},
        // The base's factory: a registered class by name.
        {"TRNVUser", "TRNVRole", "TRNVRole"},
        {"TRNVFavourite", "trnvfavourite", "TRNVFavourite"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.owner) + " / " + row.element);
        const std::unique_ptr<TBizObject> child =
            Make(row.owner)->CreateChildByName(QLatin1String(row.element));
        if (row.made == nullptr) {
            EXPECT_EQ(child, nullptr);
        } else {
            // ASSERT ends the whole test on a missing child, so the ClassName call never runs on
            // null.
            ASSERT_NE(child, nullptr);
            EXPECT_EQ(child->ClassName(), QLatin1String(row.made));
        }
    }
}

TEST_F(CatalogueClassesTest, ParserChoiceAndRestrictedKinds) {
    // The kind overrides UseSax in both directions: TRNVKeyC uses SAX only for selectref, while a
    // workspace with UseSax set still refuses it for selectref.
    TRNVKeyC keyC;
    EXPECT_TRUE(keyC.UsesSaxParser(kKindSelectRef));
    EXPECT_FALSE(keyC.UsesSaxParser(kKindSelect));
    TRNVWorkSpace workspace;
    workspace.UseSax = true;
    EXPECT_FALSE(workspace.UsesSaxParser(kKindSelectRef));
    EXPECT_TRUE(workspace.UsesSaxParser(kKindSelect));

    // A kind the class takes no part in renders nothing: the request data stays as it was.
    TRNVLoc loc;
    loc.LocName = QStringLiteral("store");
    // TRNVLoc takes no part in selectall, so this call renders no request and LocName is absent.
    loc.BeforeRequest(kKindSelectAll);
    EXPECT_FALSE(loc.GetRequestXml().contains(QStringLiteral("store")));
    loc.BeforeRequest(kKindSelect);
    EXPECT_TRUE(loc.GetRequestXml().contains(QStringLiteral("<locname>store</locname>")));
    loc.LocName = QStringLiteral("other");
    // After a select has rendered "store", a selectall with a new LocName leaves that earlier
    // request XML in place rather than clearing it.
    loc.BeforeRequest(kKindSelectAll);
    EXPECT_TRUE(loc.GetRequestXml().contains(QStringLiteral("<locname>store</locname>")));
}

TEST_F(CatalogueClassesTest, LookupByNameIgnoresCaseAndUnlistedItemClassesFail) {
    // The class is found under "TRNVPosition" although it is registered as TRNVposition, so lookup
    // ignores case.
    EXPECT_EQ(FindBizClass(QStringLiteral("TRNVPosition")), &TRNVposition::StaticClassInfo());
    // FindRegisteredClass maps a list property name to the name of its item class, compared here
    // without case.
    EXPECT_EQ(TBizObject::FindRegisteredClass(QStringLiteral("PositionOfUser"), true)
                  .compare(QStringLiteral("TRNVposition"), Qt::CaseInsensitive),
              0);
    EXPECT_EQ(FindBizClass(QStringLiteral("trnvuserrel")), &TRnvUserRel::StaticClassInfo());
    // A second registration changes nothing.
    RegisterBusinessClasses();
    EXPECT_EQ(FindBizClass(QStringLiteral("TRNVUser")), &TRNVUser::StaticClassInfo());
    // Lists whose items are of no registered class.
    for (const char* list : {"UserDutyOfUser", "WFOfUser", "KeyCConditionOfKeyC"}) {
        // A list name with no registered item class throws Error instead of returning an empty
        // name.
        EXPECT_THROW(TBizObject::FindRegisteredClass(QLatin1String(list), true), Error) << list;
    }
}

// Wraps the given list groups in a response document that already carries userid u1, so each case
// only supplies its lists.
QByteArray UserAnswer(const QByteArray& lists) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Response><Data><userid>u1</userid>" + lists +
           "</Data></Response>";
}

TEST_F(CatalogueClassesTest, UserAnswerListsFindTheirItemClasses) {
    TRNVUser user;
    // The item elements are tagged r, p and u, yet they load as TRNVRole, TRNVposition and
    // TRnvUserRel, so the class comes from the list and not from the item tag.
    user.LoadFromStream(
        UserAnswer("<roleofusers><r><roleid>r1</roleid><clas>1</clas></r></roleofusers>"
                   "<positionofusers><p><positionid>p1</positionid></p></positionofusers>"
                   "<userrelofusers><u><relid>x</relid></u></userrelofusers>"));
    EXPECT_EQ(user.UserId, QStringLiteral("u1"));
    ASSERT_NE(user.RoleOfUser, nullptr);
    ASSERT_EQ(user.RoleOfUser->Count(), 1);
    auto* role = dynamic_cast<TRNVRole*>(user.RoleOfUser->At(0));
    ASSERT_NE(role, nullptr);
    EXPECT_EQ(role->Clas, 1);
    ASSERT_NE(user.PositionOfUser, nullptr);
    EXPECT_NE(dynamic_cast<TRNVposition*>(user.PositionOfUser->At(0)), nullptr);
    ASSERT_NE(user.UserRelofUser, nullptr);
    EXPECT_NE(dynamic_cast<TRnvUserRel*>(user.UserRelofUser->At(0)), nullptr);

    // Items of a list with no item class fail the load; an empty group does not.
    for (const char* list : {"userdutyofusers", "wfofusers"}) {
        SCOPED_TRACE(list);
        TRNVUser other;
        const QByteArray group(list);
        // An empty group needs no item class, so it loads; one item in the same group makes the
        // load throw.
        EXPECT_NO_THROW(other.LoadFromStream(UserAnswer("<" + group + "/>")));
        EXPECT_THROW(
            other.LoadFromStream(UserAnswer("<" + group + "><x><a>1</a></x></" + group + ">")),
            Error);
    }
}

}  // namespace
}  // namespace portlex
