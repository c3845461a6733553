// The library catalogue as a container sees it: the whole table of classes,
// members, events, help strings, bitmaps and misc status, checked against
// what the library publishes; creation by ProgID and by class id; and the
// refusals of the dispatch interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "ctl/TovraCtl.h"
#include "ctl/TovraCtlServer.h"
#include "host/com/ClassFactory.h"
#include "host/gfx/Font.h"
#include "host/gfx/Picture.h"
#include "support.h"

namespace {

using host::MemberKind;
using host::VarType;
using K = MemberKind;
using T = VarType;

// Holds a hand-written copy of the library's published class table and compares the live tables
// with it, then drives real controls through dispatch. The first test walks catalogue and
// TovraCtl::classes() by the same index, so the order of the rows counts as much as their content.
// The same rows feed the creation test, which looks classes up by ProgID and by class id. The two
// fixture tests at the end work on instances instead: one sends calls that must fail and compares
// the saved state around them, the other puts properties and reads the recorder for the
// notifications they cause.
constexpr std::string_view Enabled =
    "Returns/sets a value that determines whether an object can respond to user-generated events.";
constexpr std::string_view BackColor =
    "Returns/sets the background color used to display text and graphics in an object.";
constexpr std::string_view ForeColor =
    "Returns/sets the foreground color used to display text and graphics in an object.";
constexpr std::string_view Font = "Returns a Font object.";
constexpr std::string_view Picture = "Returns/sets a graphic to be displayed in a control.";
constexpr std::string_view BackStyle =
    "Indicates whether a Label or the background of a Shape is transparent or opaque.";
constexpr std::string_view BorderStyle = "Returns/sets the border style for an object.";
// Help strings are compared character by character with the library's, so a change of wording has
// to be made on both sides.
constexpr std::string_view Refresh = "Forces a complete repaint of a object.";
// Shared by Caption and ValueText of DSPSlider1 and by the labels' Caption, while Group1 and
// Button1 publish an empty help string for theirs.
constexpr std::string_view Caption =
    "Returns/sets the text displayed in an object's title bar or below an object's icon.";
constexpr std::string_view Alignment = "Returns/sets the alignment of a CheckBox or OptionButton, or a control's text.";
constexpr std::string_view Click = "Occurs when the user presses and then releases a mouse button over an object.";
constexpr std::string_view DblClick =
    "Occurs when the user presses and releases a mouse button and then presses and releases it again over an object.";

// What is expected of one member. An empty help is an expectation as well: the library must then
// publish no text for the member.
struct MemberRow {
    std::string_view name;
    MemberKind kind;
    VarType type;
    // Unsigned, so that 0xFFFFFE00 can be written as it is; the test casts the library's id to
    // match. Read as a signed number it is -512, the standard dispatch id of a Font property. The
    // other property ids count down to 0x68030000 in declared order, and Refresh has an id of the
    // 0x6003 range.
    uint32_t id;
    std::string_view help;
};

struct EventRow {
    std::string_view name;
    int id;
    std::string_view help;
};

// The views point at string literals, which live as long as the program. Empty lists are checked
// too, since the sizes must agree: TovraPanel has to publish neither members nor events.
struct ClassRow {
    std::string_view name;
    std::string_view clsid, iid, eventIid;
    int bitmap;
    uint32_t misc;
    std::vector<MemberRow> members;
    std::vector<EventRow> events;
};

// The classes in registration order, members and events in declared order.
const std::vector<ClassRow> catalogue = {
    {"DSPSlider1",
     "{206CA3FB-8056-4067-B765-0969477281AA}",
     "{ADA08315-A2F8-42D4-A48D-4253A15D0E6B}",
     "{57421BAB-925E-43DF-97A5-98552A2FBA47}",
     30000,
     0x00030191,
     {
         {"Enabled", K::GetPut, T::Boolean, 0x68030008, Enabled},
         {"Refresh", K::Method, T::Empty, 0x6003000A, Refresh},
         {"Min", K::GetPut, T::Single, 0x68030007, ""},
         {"Max", K::GetPut, T::Single, 0x68030006, ""},
         {"Value", K::GetPut, T::Single, 0x68030005, ""},
         {"Gran", K::GetPut, T::Single, 0x68030004, ""},
         {"Step1", K::GetPut, T::Single, 0x68030003, ""},
         {"Caption", K::GetPut, T::String, 0x68030002, Caption},
         {"ValueText", K::GetPut, T::String, 0x68030001, Caption},
         {"Step10", K::GetPut, T::Single, 0x68030000, ""},
     },
     {{"UpdateValue", 1, ""}, {"Change", 2, ""}}},
    {"Slider1",
     "{E89801E2-614C-4DCB-9872-DB84F3AADDA8}",
     "{F82E7BFE-5468-4348-9598-7EE15DEFBE4A}",
     "{3CA4CC18-BC2E-4D35-9C64-38237801B66A}",
     30001,
     0x00020191,
     {
         {"BackColor", K::GetPut, T::Color, 0x6803000D, BackColor},
         {"ForeColor", K::GetPut, T::Color, 0x6803000C, ForeColor},
         {"Enabled", K::GetPut, T::Boolean, 0x6803000B, Enabled},
         {"BackStyle", K::GetPut, T::Integer, 0x6803000A, BackStyle},
         {"BorderStyle", K::GetPut, T::Integer, 0x68030009, BorderStyle},
         {"Refresh", K::Method, T::Empty, 0x6003000E, Refresh},
         {"Picture", K::GetPutRef, T::Picture, 0x68030008, Picture},
         {"Min", K::GetPut, T::Single, 0x68030007, ""},
         {"Max", K::GetPut, T::Single, 0x68030006, ""},
         {"Gran", K::GetPut, T::Single, 0x68030005, ""},
         {"Step1", K::GetPut, T::Single, 0x68030004, ""},
         {"Step10", K::GetPut, T::Single, 0x68030003, ""},
         {"Value", K::GetPut, T::Single, 0x68030002, ""},
         {"Hover", K::GetOnly, T::Boolean, 0x68030001, ""},
         {"Focused", K::GetPut, T::Boolean, 0x68030000, ""},
     },
     {{"UpdateValue", 1, ""}, {"Change", 2, ""}}},
    {"Gradient1",
     "{83413C3B-3910-4C6F-81C6-B546F25933E1}",
     "{694D6C95-8BD7-43F3-8148-CB39FEE44389}",
     "{2CB6A3C9-D3FE-423A-B9DE-7D67C5F095EA}",
     30002,
     0x00034191,
     {
         {"BackColor", K::GetPut, T::Color, 0x68030006, BackColor},
         {"ForeColor", K::GetPut, T::Color, 0x68030005, ForeColor},
         {"Enabled", K::GetPut, T::Boolean, 0x68030004, Enabled},
         {"Font", K::GetPutRef, T::Font, 0xFFFFFE00, Font},
         {"BackStyle", K::GetPut, T::Integer, 0x68030003, BackStyle},
         {"BorderStyle", K::GetPut, T::Integer, 0x68030002, BorderStyle},
         {"Refresh", K::Method, T::Empty, 0x60030009, Refresh},
         {"Caption", K::GetPut, T::String, 0x68030001, Caption},
         {"Alignment", K::GetPut, T::Integer, 0x68030000, Alignment},
     },
     {{"Click", 1, Click}, {"DblClick", 2, DblClick}}},
    {"Label1",
     "{8765798E-41D3-448F-8094-787D4056A5F1}",
     "{26C873A1-7449-43CB-8DB5-68602E25D6BE}",
     "{444F19F8-57C6-47BB-8D92-F589C09C9DA6}",
     30003,
     0x00034191,
     {
         {"BackColor", K::GetPut, T::Color, 0x68030007, BackColor},
         {"ForeColor", K::GetPut, T::Color, 0x68030006, ForeColor},
         {"Enabled", K::GetPut, T::Boolean, 0x68030005, Enabled},
         {"Font", K::GetPutRef, T::Font, 0xFFFFFE00, Font},
         {"BackStyle", K::GetPut, T::Integer, 0x68030004, BackStyle},
         {"BorderStyle", K::GetPut, T::Integer, 0x68030003, BorderStyle},
         {"Refresh", K::Method, T::Empty, 0x6003000A, Refresh},
         {"Caption", K::GetPut, T::String, 0x68030002, Caption},
         {"Alignment", K::GetPut, T::Integer, 0x68030001, Alignment},
         {"Picture", K::GetPutRef, T::Picture, 0x68030000, Picture},
     },
     {{"Click", 1, Click}, {"DblClick", 2, DblClick}}},
    {"Group1",
     "{3400CE5A-AC7F-4981-8279-49395A6E4E27}",
     "{37B0BFAF-8C36-4530-9C14-C67E9690FACD}",
     "{D34DF87D-0EC3-411B-B37C-421A3B7F8B2A}",
     30004,
     0x00034191,
     {
         {"BackColor", K::GetPut, T::Color, 0x68030003, BackColor},
         {"Font", K::GetPutRef, T::Font, 0xFFFFFE00, Font},
         {"ForeColor", K::GetPut, T::Color, 0x68030002, ForeColor},
         {"Caption", K::GetPut, T::String, 0x68030001, ""},
         {"Picture", K::GetPutRef, T::Picture, 0x68030000, Picture},
     },
     {}},
    {"Button1",
     "{EA4413DE-B646-4BFD-94BF-0193C871ACFF}",
     "{48BAC12A-677A-464E-A95C-8104B9A452F2}",
     "{68F2DD9A-0AC3-4D0D-B292-41482FA65348}",
     30005,
     0x00020191,
     {
         {"Hover", K::GetPut, T::Boolean, 0x68030005, ""},
         {"Caption", K::GetPut, T::String, 0x68030004, ""},
         {"Down", K::GetPut, T::Boolean, 0x68030003, ""},
         {"ToggleFlag", K::GetPut, T::Boolean, 0x68030002, ""},
         {"Focused", K::GetPut, T::Boolean, 0x68030001, ""},
         {"Enabled", K::GetPut, T::Boolean, 0x68030000, Enabled},
     },
     {{"Click", 1, ""}}},
    {"TovraPanel",
     "{E2DF0928-FBB0-4153-B1D0-C165EECA8DD3}",
     "{EC9D0EC6-1E51-4D45-AEF1-DA44E3BAC819}",
     "{9528CC92-D22D-486D-8A59-56E57D84AA0A}",
     30006,
     0x00020191,
     {},
     {}},
};

// Sizes and names are asserted, because the comparisons after them would otherwise read past an
// end or set one class against another. The other fields are mostly expected, so that one run
// shows as many differences as it can.
TEST(Catalogue, MatchesTheTables)
{
    const host::LibraryInfo& lib = TovraCtl::library();
    EXPECT_EQ(lib.name, "TovraCtl");
    EXPECT_EQ(lib.description, "Tovra Control Screen");
    EXPECT_EQ(lib.libid, "{2F5A25A8-D258-4FFC-BB72-1A03CC29160B}");
    EXPECT_EQ(host::versionText(lib), "23.0");
    EXPECT_EQ(lib.lcid, 0x409u);
    EXPECT_TRUE(lib.controlLibrary);
    EXPECT_EQ(lib.threadingModel, "Apartment");
    // The library record holds a function, not a list. With the same address in both places, what
    // the rest of the test learns from TovraCtl::classes() holds for the library record too.
    ASSERT_EQ(lib.classes, &TovraCtl::classes);

    const auto classes = TovraCtl::classes();
    // One set for the library's id and the three ids of each class, 1 + 3 x 7 = 22 in the end.
    // insert().second is false for an id already there, so a class id used again as an interface
    // id fails as well.
    std::set<std::string_view> identities{lib.libid};
    for (size_t i = 0; i < catalogue.size(); ++i) {
        const ClassRow& row = catalogue[i];
        SCOPED_TRACE(std::string(row.name));
        // Checked before classes[i] is read. The opposite case, a class that the catalogue lacks,
        // is found by comparing the sizes after the loop.
        ASSERT_LT(i, classes.size()) << "the library registers too few classes";
        const host::ClassInfo& c = *classes[i];
        ASSERT_EQ(c.name, row.name) << "registration order";
        EXPECT_EQ(c.progId, "TovraCtl." + std::string(row.name));
        EXPECT_EQ(c.clsid, row.clsid);
        EXPECT_EQ(c.iid, row.iid);
        EXPECT_EQ(c.eventIid, row.eventIid);
        for (std::string_view id : {c.clsid, c.iid, c.eventIid}) EXPECT_TRUE(identities.insert(id).second) << id;
        EXPECT_EQ(c.toolboxBitmap, row.bitmap);
        EXPECT_EQ(c.miscStatus, row.misc);
        EXPECT_NE(c.create, nullptr);

        ASSERT_EQ(c.members.size(), row.members.size());
        for (size_t m = 0; m < row.members.size(); ++m) {
            const host::MemberInfo& got = c.members[m];
            const MemberRow& want = row.members[m];
            SCOPED_TRACE(std::string(want.name));
            EXPECT_EQ(got.name, want.name);
            EXPECT_EQ(got.kind, want.kind);
            EXPECT_EQ(got.type, want.type);
            EXPECT_EQ(static_cast<uint32_t>(got.id), want.id);
            EXPECT_EQ(got.help, want.help);
            // Every member has the procedures of the forms its kind has.
            EXPECT_EQ(got.get != nullptr, want.kind != K::Method);
            // GetPut and GetPutRef both fill the put pointer; kind alone tells which form of put a
            // caller may use, and the refusals test below relies on that.
            EXPECT_EQ(got.put != nullptr, want.kind == K::GetPut || want.kind == K::GetPutRef);
            EXPECT_EQ(got.call != nullptr, want.kind == K::Method);
        }
        ASSERT_EQ(c.events.size(), row.events.size());
        for (size_t e = 0; e < row.events.size(); ++e) {
            EXPECT_EQ(c.events[e].name, row.events[e].name);
            EXPECT_EQ(c.events[e].id, row.events[e].id);
            EXPECT_EQ(c.events[e].help, row.events[e].help);
        }

        // The toolbox bitmap: a 16 × 15, 4-bit DIB that reads as a picture.
        const std::span<const uint8_t> dib = lib.toolboxBitmap(row.bitmap);
        // The header is 40 bytes long, so this has to hold before bytes 0 and 14 are read.
        ASSERT_GE(dib.size(), 40u);
        EXPECT_EQ(dib[0], 40) << "BITMAPINFOHEADER";
        EXPECT_EQ(dib[14], 4) << "bits a pixel";
        // The library hands out bytes that begin at the info header, without the file header of a
        // .bmp, so they pass through bitmapFile before the picture decoder gets them.
        const host::PictureRef p = host::decodePicture(host::bitmapFile(dib), "toolbox bitmap");
        EXPECT_EQ(p->width(), 16);
        EXPECT_EQ(p->height(), 15);
    }
    EXPECT_EQ(classes.size(), catalogue.size());
    // One below the first bitmap id of the table: an unknown id gives an empty span and no
    // exception.
    EXPECT_TRUE(lib.toolboxBitmap(29999).empty());
}

TEST(Catalogue, ProgIdAndClassIdCreateTheSameClass)
{
    host::Runtime runtime;
    for (const ClassRow& row : catalogue) {
        SCOPED_TRACE(std::string(row.name));
        const host::ClassInfo* byProgId = TovraCtl::findClass("TovraCtl." + std::string(row.name));
        const host::ClassInfo* byClsid = TovraCtl::findClass(row.clsid);
        ASSERT_NE(byProgId, nullptr);
        // Compares pointers: both lookups must lead to the one ClassInfo of the class, not to two
        // that look alike.
        EXPECT_EQ(byClsid, byProgId);
        // The factory of the class id makes an instance of that class.
        const auto factory = host::getClassObject(TovraCtl::library(), row.clsid);
        ASSERT_NE(factory, nullptr);
        // Asks the new instance for its own class, which shows that the factory made what its
        // class id says.
        EXPECT_EQ(factory->createInstance(runtime, "c")->classInfo().progId, byProgId->progId);
    }
    EXPECT_EQ(TovraCtl::findClass("TovraCtl.Slider2"), nullptr);
    EXPECT_EQ(host::getClassObject(TovraCtl::library(), "{00000000-0000-0000-0000-000000000000}"), nullptr);
}

// Each form a member lacks is refused with 438, and nothing happens.
using Refusals = testing_support::ControlFixture;
// Every case gets a control of its own, so no call can hide what an earlier one did. Error 438 is
// the Automation error for a property or method the object does not support.
TEST_F(Refusals, AreError438AndTouchNothing)
{
    // In the Font and Picture cases the argument has the member's own type, so the refusal is
    // about the form of the call and not about the value.
    const host::Variant font = host::Variant::Font(host::makeFont("Tahoma", 8));
    const host::Variant picture =
        host::Variant::Picture(std::make_shared<host::StdPicture>(1, 1, std::vector<uint32_t>{0}));
    using host::InvokeKind;
    struct Case {
        std::string_view progId;
        host::DISPID id;
        InvokeKind kind;
        host::Variant argument;
    };
    // Covers a put to a read-only property, a Put where PutRef is needed, a PutRef where Put is
    // needed, a method read like a property, and ids the class does not have. For example,
    // 0x6803000F lies above Slider1's highest property id, 0x6803000D, and Group1 has no Refresh.
    const Case cases[] = {
        {"TovraCtl.Slider1", TovraCtl::Slider1Ids::Hover, InvokeKind::Put, host::Variant::Boolean(true)},
        {"TovraCtl.Slider1", TovraCtl::Slider1Ids::Picture, InvokeKind::Put, picture},
        {"TovraCtl.Group1", TovraCtl::Group1Ids::Font, InvokeKind::Put, font},
        {"TovraCtl.Label1", TovraCtl::Label1Ids::Picture, InvokeKind::Put, picture},
        {"TovraCtl.Gradient1", TovraCtl::Gradient1Ids::Font, InvokeKind::Put, font},
        {"TovraCtl.Slider1", TovraCtl::Slider1Ids::Value, InvokeKind::PutRef, picture},
        {"TovraCtl.Slider1", TovraCtl::Slider1Ids::Refresh, InvokeKind::Get, {}},
        {"TovraCtl.Slider1", 0x6803000F, InvokeKind::Get, {}},
        {"TovraCtl.Group1", TovraCtl::Label1Ids::Refresh, InvokeKind::Call, {}},
        {"TovraCtl.TovraPanel", 0x68030000, InvokeKind::Get, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.progId) + " id " + std::to_string(c.id));
        auto control = make(c.progId);
        const host::PropertyBag before = save(*control);
        try {
            host::invoke(*control, c.id, c.kind, c.argument);
            ADD_FAILURE() << "not refused";
        } catch (const host::Error& e) {
            EXPECT_EQ(e.number(), 438) << e.what();
        }
        // A refused call must leave nothing in the recorder, so no change was notified before the
        // error was raised.
        EXPECT_EQ(recorder.take(), testing_support::Lines{});
        const host::PropertyBag after = save(*control);
        ASSERT_EQ(after.entries().size(), before.entries().size());
        // Names are compared position by position, so a changed order of the saved properties
        // fails as well as a changed value.
        for (size_t i = 0; i < after.entries().size(); ++i) {
            EXPECT_EQ(after.entries()[i].first, before.entries()[i].first);
            EXPECT_TRUE(sameValue(after.entries()[i].second, before.entries()[i].second)) << after.entries()[i].first;
        }
    }

    const host::ClassInfo& slider = *TovraCtl::findClass("TovraCtl.Slider1");
    // Names are looked up without regard to case.
    EXPECT_EQ(host::idOfName(slider, "vALUE"), TovraCtl::Slider1Ids::Value);
    try {
        // DSPSlider1 has a Caption but Slider1 has none. The lookup throws for an unknown name
        // instead of returning some special id.
        host::idOfName(slider, "Caption");
        ADD_FAILURE() << "an unknown name has an id";
    } catch (const host::Error& e) {
        EXPECT_EQ(e.number(), 438);
    }
}

// Each property a container can put is notified under its own member's name
// (the member row's), and every notification names a member of its class.
using Notifications = testing_support::ControlFixture;
// Reads each property and puts the value back, which gives a value of the right type without a
// table of samples. It walks the library's own tables, so a new class or member is covered without
// a change here.
TEST_F(Notifications, EachPutIsNotifiedUnderItsMembersName)
{
    for (const host::ClassInfo* cls : TovraCtl::classes()) {
        SCOPED_TRACE(std::string(cls->name));
        auto control = make(cls->progId);
        for (const host::MemberInfo& m : cls->members) {
            if (m.kind != MemberKind::GetPut && m.kind != MemberKind::GetPutRef) continue;
            SCOPED_TRACE(std::string(m.name));
            host::Variant v = host::invoke(*control, m.id, host::InvokeKind::Get);
            // A Boolean put of the value it has may change nothing at all.
            if (m.type == VarType::Boolean) v = host::Variant::Boolean(int16_t(v.toBoolean() ? 0 : -1));
            try {
                // The form has to fit the member's kind: with the wrong one the put would be
                // refused, and the catch below would skip the member unnoticed.
                host::invoke(*control, m.id,
                             m.kind == MemberKind::GetPutRef ? host::InvokeKind::PutRef : host::InvokeKind::Put, v);
            } catch (const host::Error&) {
                // Throws away what the refused put may have recorded, so that it is not counted
                // for the next member.
                recorder.take();
                continue;  // a property only the control sets
            }
            const testing_support::Lines lines = recorder.take();
            EXPECT_NE(std::find(lines.begin(), lines.end(), "changed s " + std::string(m.name)), lines.end());
            for (const std::string& line : lines) {
                if (!line.starts_with("changed s ")) continue;
                // The prefix "changed s " is ten characters long; the member's name is what
                // follows it.
                EXPECT_NE(host::findMember(*cls, std::string_view(line).substr(10)), nullptr) << line;
            }
        }
    }
}

}  // namespace
