// The one list of the kit's contracts: a contract declared under tests/kit/contracts/ is named here,
// so the contract test runs its cases on the real routine.
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/dev_contracts.h"
#include "tests/kit/contracts/frontend_contracts.h"
#include "tests/kit/contracts/link_screens_contracts.h"
#include "tests/kit/contracts/race_contracts.h"
#include "tests/kit/contracts/sound_contracts.h"
#include "tests/kit/contracts/sys_contracts.h"
#include "tests/kit/contracts/transport_contracts.h"

namespace {
const RoutineContract* const kKitContracts[] = {
    &kLapProgressContract,       &kCarStageContract,       &kRandBelowContract,
    &kSfxPlayPositionedContract, &kSfxPlayContactContract, &kSfxPlayCarEffectContract,
    &kDevShowFrameContract,      &kDevHelpPagesContract,   &kDevNoticeBarContract,
    &kDevFreeFileNameContract,   &kHbHexEditorContract,    &kDevShapePageContract,
    &kDevBitmapPageContract,     &kDevPalettePageContract, &kHeapBrowserScreenContract,
    &kHeapBrowserTextScreenContract, &kTickServiceContract, &kFePlaySoundContract,
    &kSysOnExitContract,         &kDiagTextPrintfContract, &kXportRegisterIpxContract,
    &kLinkSendContract,
};
}  // namespace

ContractList kit_contracts() { return {kKitContracts, sizeof kKitContracts / sizeof kKitContracts[0]}; }
