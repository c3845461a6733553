// A control of the example's own: an output level meter. A vertical bar on
// a decibel scale, -60 dB at the bottom, 0 dB (full scale) at the top: the
// part below the level in green, yellow above -6 dB. The screen feeds it the
// plugin's level port (Level, an amplitude, 0 to 1).
//
// It stands on the base every control of TovraCtl stands on
// (tovra::UserControl): its members as rows, its painting, its stored keys,
// its role for a screen reader, in a library record of its own, "Echo".
// Forms name it "Echo.Meter" once the library is added (addLibrary()).
#pragma once

#include <algorithm>
#include <cmath>
#include <span>

#include <tovractl/Control.h>

namespace echo {

namespace meter_ids {
constexpr tovra::DISPID Level = 1, Min = 2, Max = 3;
}

class Meter : public tovra::UserControl {
public:
    static constexpr tovra::OLE_COLOR Back = 0x202020, Green = 0x00C000, Yellow = 0x00D0E0;  // 0x00BBGGRR
    static constexpr float Floor = -60;                                                      // dB at the bottom

    Meter()
        : UserControl(
              {.BackColor = Back, .ScaleMode = tovra::ScalePixels, .Width = 360, .Height = 3000, .CanGetFocus = false})
    {
    }

    float get_Level() const { return level_; }
    void put_Level(float v)
    {
        if (!(v >= 0)) throw tovra::ControlError(tovra::err::InvalidPropertyValue, "Level is 0 to 1");
        v = std::min(v, 1.0f);
        if (v == level_) return;
        level_ = v;
        PropertyChanged(meter_ids::Level);
        Refresh();
    }
    float get_Min() const { return 0; }
    float get_Max() const { return 1; }

    // The part of the height a level fills.
    static float heightOf(float level)
    {
        return level > 0 ? std::clamp(1 - 20 * std::log10(level) / Floor, 0.0f, 1.0f) : 0.0f;
    }

protected:
    void UserControl_ReadProperties(tovra::PropertyBag& bag) override { tovra::readKeys(*this, bag, storedKeys()); }
    void UserControl_WriteProperties(tovra::PropertyBag& bag) override { tovra::writeKeys(*this, bag, storedKeys()); }
    // The host has filled in BackColor.
    void UserControl_Paint() override
    {
        const float h = ScaleHeight(), w = ScaleWidth() - 1;
        const float top = h * (1 - heightOf(level_)), yellow = h * (1 - heightOf(0.5f));  // -6 dB
        // 1. Green from the bottom up to the level, or to -6 dB.
        if (top < h) Line(0, std::max(top, yellow), w, h - 1, Green, tovra::LineForm::BF);
        // 2. Yellow from -6 dB up to the level.
        if (top < yellow) Line(0, top, w, yellow, Yellow, tovra::LineForm::BF);
    }

private:
    static std::span<const tovra::StoredKey> storedKeys()
    {
        static const tovra::StoredKey keys[] = {
            tovra::stored<&Meter::get_Level, &Meter::put_Level>("Level", tovra::VarType::Single,
                                                                tovra::Variant::Single(0)),
        };
        return keys;
    }

    float level_ = 0;
};

inline constexpr tovra::MemberInfo meterMembers[] = {
    tovra::property<&Meter::get_Level, &Meter::put_Level>("Level", meter_ids::Level, tovra::VarType::Single,
                                                          "The output's peak, 0 to 1 (full scale)."),
    tovra::property<&Meter::get_Min>("Min", meter_ids::Min, tovra::VarType::Single),
    tovra::property<&Meter::get_Max>("Max", meter_ids::Max, tovra::VarType::Single),
};

inline const tovra::ClassInfo meterClass{
    .name = "Meter",
    .progId = "Echo.Meter",
    .clsid = "{8E3B61D2-47A9-4C05-B1F8-2D6E9A0C7B43}",  // made once, never changed: forms store it
    .members = meterMembers,
    .paints = true,
    .create = &tovra::make<Meter>,
    .accessible = {.role = "level bar", .value = meter_ids::Level, .min = meter_ids::Min, .max = meter_ids::Max},
};

inline const tovra::ClassInfo* const classes[] = {&meterClass};

inline const tovra::LibraryInfo library{
    .name = "Echo",
    .description = "The echo example's controls",
    .libid = "{C41A7E09-5B3D-4F62-9D18-7A2E0B6C3F95}",
    .classes = [] { return std::span<const tovra::ClassInfo* const>(classes); },
};

// Adds the library to the process (again: nothing happens), before a form
// names its classes.
inline void addLibrary() { tovra::addLibrary(library); }

}  // namespace echo
