/*
 * Holds the ids that queryInterface and createInstance calls compare or pass on, built at compile
 * time by Uid::of. The constants share their names with the interface classes, so the iids
 * qualifier tells an id from a type. A wrong digit still compiles, but the query then fails to
 * match.
 */
#pragma once
// The interface ids this plug-in offers or asks its host for, as four 32-bit words.
#include "rhombel_vst/vst3/funknown.hpp"

namespace rhombel_vst::vst3::iids {

// Its first eight bytes are zero, so a string comparison would stop at once; the words 0xC0000000
// and 0x00000046 become C0 00 00 00 and 00 00 00 46.
inline constexpr Uid FUnknown = Uid::of(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
inline constexpr Uid IPluginFactory = Uid::of(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
inline constexpr Uid IPluginFactory2 = Uid::of(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
inline constexpr Uid IPluginFactory3 = Uid::of(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
inline constexpr Uid IPluginBase = Uid::of(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
inline constexpr Uid IComponent = Uid::of(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
inline constexpr Uid IAudioProcessor = Uid::of(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
inline constexpr Uid IProcessContextRequirements = Uid::of(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);
inline constexpr Uid IEditController = Uid::of(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
inline constexpr Uid IMidiMapping = Uid::of(0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5);
inline constexpr Uid IPlugView = Uid::of(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);
inline constexpr Uid IHostApplication = Uid::of(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);
inline constexpr Uid IComponentHandler = Uid::of(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
inline constexpr Uid IBStream = Uid::of(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
inline constexpr Uid IEventList = Uid::of(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);
inline constexpr Uid IParameterChanges = Uid::of(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
inline constexpr Uid IPlugFrame = Uid::of(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);
// Asked of the host's component handler; it is optional, so a failed query must be tolerated.
inline constexpr Uid IComponentHandler2 = Uid::of(0xF040B4B3, 0xA36045EC, 0xABCDC045, 0xB4D5A2CC);
inline constexpr Uid IRunLoop = Uid::of(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);
// This id and IEventHandler's are the ones the window's own run-loop clients answer to, while
// IRunLoop is implemented by the host.
inline constexpr Uid ITimerHandler = Uid::of(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);
inline constexpr Uid IEventHandler = Uid::of(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);
inline constexpr Uid IParamValueQueue = Uid::of(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);

}  // namespace rhombel_vst::vst3::iids
