/*
 * Steers a car along the path another car has driven. A step adds the other car's position to a
 * trail, finds the trail point nearest the player's car, aims further along and turns the angle to
 * that target into stick and keys. Trail, last position and counters carry over between calls, so
 * one instance must see a race's steps in order.
 */
#pragma once
// The autopilot's rules written out once more, for comparing its outputs step for step: the same
// inputs a step reads (race steps, host clock, car count, viewed index, the two cars' positions,
// the player's forward direction, the dashboard gear, the mirrored flag) give the outputs the
// rules give.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

struct ApModel {
  struct P {
    float x, z;
  };
  int32_t last_step = -100;
  double last_ms = 0;
  float px = 0, pz = 0;
  int32_t backoff = 0, stuck = 0, steps = 0, index = 0;
  std::vector<P> trail;
  int32_t stick = 0, keys = 0;

  void step(uint32_t race_steps, double now, int32_t count, int32_t viewed, P me, P other, P fwd, int32_t gear,
            bool mirrored) {
    stick = keys = 0;
    if (count < 2 || viewed >= count) return;
    const float jx = me.x - px, jz = me.z - pz;
    // A jump of over 20 units counts as a start only after a clock gap above one second. With
    // last_step at -100, race step 1 is a start, as 1 + 100 exceeds 100.
    const bool start = int64_t{race_steps} - last_step > 100 || (now - last_ms > 1000 && jx * jx + jz * jz > 400.0f);
    last_ms = now;
    if (start) {
      backoff = stuck = steps = index = 0;
      trail.clear();
      px = me.x;
      pz = me.z;
    }
    last_step = static_cast<int32_t>(race_steps);
    ++steps;
    auto sq = [](P a, P b) { return (a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z); };
    if (trail.empty() || (trail.size() < 20000 && sq(trail.back(), other) > 4.0f)) trail.push_back(other);
    const float speed = std::sqrt((me.x - px) * (me.x - px) + (me.z - pz) * (me.z - pz));
    px = me.x;
    pz = me.z;
    const int32_t n = static_cast<int32_t>(trail.size());
    // The search never goes back before the last index, so older points cannot pull the aim
    // backwards.
    int32_t best = index;
    for (int32_t i = index; i < std::min(index + 200, n); ++i)
      if (sq(trail[i], me) < sq(trail[best], me)) best = i;
    index = best;
    P target = trail[index];
    if (n > index + 1) {
      target = trail[n - 1];
      // At speed 1.5 the reach is 28 units; if no point is that far, the newest stays the target.
      const float reach = 12.0f * speed + 10.0f;
      for (int32_t i = index; i <= n - 2; ++i) {
        if (sq(trail[i], me) >= reach * reach) {
          target = trail[i];
          break;
        }
      }
    }
    const float dx = target.x - me.x, dz = target.z - me.z;
    const float dist = std::sqrt(dx * dx + dz * dz);
    float angle = std::atan2(dx * fwd.z - dz * fwd.x, dx * fwd.x + dz * fwd.z);
    if (mirrored) angle = -angle;
    const float scaled = 1400.0f * angle;
    int32_t s = std::fabs(scaled) >= 1000.0f ? (scaled > 0 ? 1000 : -1000) : static_cast<int32_t>(scaled);
    if (std::abs(s) <= 14) s = 0;
    int32_t a = 0;
    if (dist < 6.0f) {
      s = 0;
    } else if (std::fabs(angle) > 0.5f && speed > 0.5f) {
      a = 2;
    } else if (speed <= 1.0f || std::fabs(angle) <= 0.25f) {
      a = 1;
    }
    const int32_t half = (steps / 8) % 2;
    int32_t k;
    if (backoff > 0) {
      --backoff;
      s = -s;
      k = gear == -2 ? 2 : 2 + 8 * half;
      if (backoff == 0) {
        stuck = 0;
        if (gear == -2) k += 4 * half;
      }
    } else {
      k = a + (gear == -1 ? 4 * half : 0);
      // With the accelerator held from step 301, a car that never moves reaches 101 at step 401.
      // That step still accelerates; the next 70 brake with the stick reversed.
      if (steps >= 301 && (k & 1) && speed < 0.2f) {
        if (++stuck == 101) backoff = 70;
      } else {
        stuck = 0;
      }
      if (backoff == 0 && gear == -2) k += 4 * half;
    }
    stick = s;
    keys = k;
  }
};
