/*
 * Describes three screen routines by the same short visit: a car choice without pictures, which
 * returns 1 and leaves the choice alone. One set-up function and one answer serve all three
 * contracts. The two information pages also share a case table, while the showcase has its own.
 */
#include "tests/kit/contracts/car_showcase_contracts.h"

#include "game/flow/flow_config.h"
#include "game/frontend/fe_screen.h"
#include "game/frontend/fe_sound.h"
#include "game/screens/car_showcase/car_showcase.h"

namespace {

constexpr uint32_t kCarCtPageName = 0x2100000;

void car_ct_no_pictures(GuestCpuState& c) {
  // These routines are faked so that taking the music down runs no real fade or sound code.
  for (uint32_t a : {kFeMusicFadeOut, kFeFadeOut, kFeMusicClose}) fake_routine(a);
  guest_w16(rs(kRsCarChoice), 9);
  // Three bytes are written so that the name's closing zero goes with it. Only the information
  // pages take the name in eax; the showcase has no arguments.
  guest_write(kCarCtPageName, "P1", 3);
  c.eax = kCarCtPageName;
}

const ContractCase kScrCarShowcaseCases[] = {
    {"a car choice without pictures: the music down and 1 at once", car_ct_no_pictures, car_screen_visit_answer,
     {{rs(kRsCarChoice), 2}}},
};
const ContractCase kScrCarInfoCases[] = {
    {"a car choice without pictures: 1 at once", car_ct_no_pictures, car_screen_visit_answer,
     {{rs(kRsCarChoice), 2}}},
};

}  // namespace

void car_screen_visit_answer(GuestCpuState& c) { c.eax = 1; }

const RoutineContract kScrCarShowcaseContract = {kScrCarShowcase, "scr_car_showcase", kCtAllButEax, kCtEax, 0,
                                                 kScrCarShowcaseCases, 1};
const RoutineContract kScrCarInfo1Contract = {kScrCarInfo1, "scr_car_info_1", kCtAllButEax, kCtEax, 0,
                                              kScrCarInfoCases, 1};
const RoutineContract kScrCarInfo2Contract = {kScrCarInfo2, "scr_car_info_2", kCtAllButEax, kCtEax, 0,
                                              kScrCarInfoCases, 1};
