/*
 * Defines how parameters are described, converted and edited between the host and the edit
 * controller. The host calls IEditController and hands it an IComponentHandler, through which
 * edits made in the editor go back. Values cross as normalized doubles, with separate calls
 * converting to and from plain units.
 */
#pragma once
// The edit controller's interfaces (controller, MIDI mapping, the host's component
// handler) and the parameter record, as laid out on Linux x86-64.
#include <cstddef>
#include <cstdint>

#include "rhombel_vst/vst3/component.hpp"
#include "rhombel_vst/vst3/funknown.hpp"

namespace rhombel_vst::vst3 {

// These are separate bits, so both together are 1 | 16 = 17.
inline constexpr std::int32_t kCanAutomate = 1, kIsHidden = 16;              // parameter flags
inline constexpr std::int32_t kParamValuesChanged = 4, kLatencyChanged = 8;  // restart flags

struct ParameterInfo {
    ParamID id;
    String128 title;
    String128 shortTitle;
    String128 units;
    // Counts steps, not values: by the VST3 convention 0 is continuous, and 3 gives four values at
    // 0, 1/3, 2/3 and 1.
    std::int32_t stepCount;
    ParamValue defaultNormalizedValue;
    std::int32_t unitId;
    std::int32_t flags;
};

// The id and three 256-byte strings end at 772, and stepCount fills the gap up to 776, a multiple
// of 8 as the double needs.
static_assert(sizeof(ParameterInfo) == 792 && offsetof(ParameterInfo, stepCount) == 772 &&
              offsetof(ParameterInfo, defaultNormalizedValue) == 776 && offsetof(ParameterInfo, flags) == 788);

class IPlugView;

class IComponentHandler : public FUnknown {
public:
    // An edit is bracketed: beginEdit, then performEdit, then endEdit with the same id.
    virtual tresult beginEdit(ParamID id) = 0;
    virtual tresult performEdit(ParamID id, ParamValue value) = 0;
    virtual tresult endEdit(ParamID id) = 0;
    virtual tresult restartComponent(std::int32_t flags) = 0;

protected:
    ~IComponentHandler() = default;
};

class IEditController : public IPluginBase {
public:
    virtual tresult setComponentState(IBStream* state) = 0;
    // Has the same signature as IComponent's setState, so a class deriving from both interfaces
    // would serve both with a single override.
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
    virtual std::int32_t getParameterCount() = 0;
    virtual tresult getParameterInfo(std::int32_t index, ParameterInfo* info) = 0;
    virtual tresult getParamStringByValue(ParamID id, ParamValue value, String128 text) = 0;
    virtual tresult getParamValueByString(ParamID id, TChar* text, ParamValue* value) = 0;
    virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue value) = 0;
    virtual ParamValue plainParamToNormalized(ParamID id, ParamValue value) = 0;
    virtual ParamValue getParamNormalized(ParamID id) = 0;
    virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0;
    virtual tresult setComponentHandler(IComponentHandler* handler) = 0;
    virtual IPlugView* createView(FIDString name) = 0;

protected:
    ~IEditController() = default;
};

class IMidiMapping : public FUnknown {
public:
    virtual tresult getMidiControllerAssignment(std::int32_t bus, std::int16_t channel, std::int16_t controller,
                                                ParamID* id) = 0;

protected:
    ~IMidiMapping() = default;
};

}  // namespace rhombel_vst::vst3
