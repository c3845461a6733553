// A control library of the tests' own, written as a developer writes one
// through the screen API (<tovractl/Control.h>): a level meter, its members
// as rows, its painting, its stored keys, its role for a screen reader, in a
// library record of its own, "Test". testLibrary() adds it (once) to the
// process.
#pragma once

#include <algorithm>
#include <span>
#include <string>

#include "tovractl/Control.h"

namespace test_library {

namespace ids {
constexpr tovra::DISPID Level = 1, Min = 2, Max = 3, Caption = 4;
}

// A vertical bar: the part of its height below Level (0 to 1) in green over
// its back colour.
class Meter : public tovra::UserControl {
public:
    static constexpr tovra::OLE_COLOR Back = 0x202020, Fill = 0x00C000;  // 0x00BBGGRR

    Meter()
        : UserControl(
              {.BackColor = Back, .ScaleMode = tovra::ScalePixels, .Width = 450, .Height = 1500, .CanGetFocus = false})
    {
    }

    float get_Level() const { return Level; }
    void put_Level(float v)
    {
        if (!(v >= 0 && v <= 1)) throw tovra::ControlError(tovra::err::InvalidPropertyValue, "Level is 0 to 1");
        Level = v;
        PropertyChanged(ids::Level);
        Refresh();
    }
    float get_Min() const { return 0; }
    float get_Max() const { return 1; }
    std::string get_Caption() const { return Caption; }
    void put_Caption(std::string v)
    {
        Caption = std::move(v);
        PropertyChanged(ids::Caption);
    }

    static std::span<const tovra::StoredKey> StoredKeys()
    {
        static const tovra::StoredKey keys[] = {
            tovra::stored<&Meter::get_Level, &Meter::put_Level>("Level", tovra::VarType::Single,
                                                                tovra::Variant::Single(0)),
            tovra::stored<&Meter::get_Caption, &Meter::put_Caption>("Caption", tovra::VarType::String,
                                                                    tovra::Variant::String("")),
        };
        return keys;
    }

protected:
    void UserControl_ReadProperties(tovra::PropertyBag& bag) override { tovra::readKeys(*this, bag, StoredKeys()); }
    void UserControl_WriteProperties(tovra::PropertyBag& bag) override { tovra::writeKeys(*this, bag, StoredKeys()); }
    // 1. The fill, from the bottom up to the level (the host has filled in BackColor).
    void UserControl_Paint() override
    {
        const float top = ScaleHeight() * (1 - Level);
        if (Level > 0) Line(0, top, ScaleWidth() - 1, ScaleHeight() - 1, Fill, tovra::LineForm::BF);
    }

private:
    float Level = 0;
    std::string Caption;
};

inline constexpr tovra::MemberInfo meterMembers[] = {
    tovra::property<&Meter::get_Level, &Meter::put_Level>("Level", ids::Level, tovra::VarType::Single,
                                                          "The level shown, 0 to 1."),
    tovra::property<&Meter::get_Min>("Min", ids::Min, tovra::VarType::Single),
    tovra::property<&Meter::get_Max>("Max", ids::Max, tovra::VarType::Single),
    tovra::property<&Meter::get_Caption, &Meter::put_Caption>("Caption", ids::Caption, tovra::VarType::String),
};

inline const tovra::ClassInfo meterClass{
    .name = "Meter",
    .progId = "Test.Meter",
    .clsid = "{5B0F3C1E-8A47-4D2B-9E61-7C3A2F9D4B10}",
    .members = meterMembers,
    .paints = true,
    .create = &tovra::make<Meter>,
    .accessible = {.role = "level bar", .name = ids::Caption, .value = ids::Level, .min = ids::Min, .max = ids::Max},
};

inline const tovra::ClassInfo* const classes[] = {&meterClass};

inline const tovra::LibraryInfo library{
    .name = "Test",
    .description = "The tests' own controls",
    .libid = "{0E7C2B55-3D91-4F6A-8B2E-6A1D9C4F7E32}",
    .classes = [] { return std::span<const tovra::ClassInfo* const>(classes); },
};

// The library, added to the process (once: adding it again does nothing).
inline const tovra::LibraryInfo& testLibrary()
{
    tovra::addLibrary(library);
    return library;
}

}  // namespace test_library
