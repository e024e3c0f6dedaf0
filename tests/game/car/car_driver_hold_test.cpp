#include "tests/game/car/car_driver_fixture.h"
