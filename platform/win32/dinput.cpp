// DirectInput 8 on Win32, with dinput8.dll loaded at run time, and raw input to tell the XInput
// controllers apart. While a script is on, every call answers from the script instead.
#include "platform/dinput.h"

// The macro has to stand before dinput.h, since that header picks its declarations by it.
// platform_dinput_open passes the same value to the create call.
#define DIRECTINPUT_VERSION 0x0800
#include <windows.h>
// The GUIDs of the DirectInput header are defined here, so no import library is needed for them.
#include <initguid.h>
#include <dinput.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dinput_script.h"
#include "platform/win32/system_function.h"
#include "platform/win32/text.h"

// One handle for two kinds of device. The flag is fixed at creation and picks which of the other
// two fields counts: the script's number or the COM pointer. Calls on a handle go by this flag,
// not by whether a script is on at that moment, so a handle is released by the side that made it.
struct PlatformDinputDevice {
  bool scripted;
  uint32_t script;
  // Owns the one reference that CreateDevice returned; platform_dinput_device_release gives it
  // back. Null for a scripted device.
  IDirectInputDevice8W* com;
};

struct PlatformDinputEffect {
  bool scripted;
  uint32_t script;
  IDirectInputEffect* com;
  // Fixed at creation. platform_dinput_effect_set puts it over the caller's type, because an
  // effect cannot change its kind afterwards.
  PlatformDinputEffectType type;
};

namespace {

// to_guid and from_guid copy the raw bytes from one type to the other, so unequal sizes would run
// past the end of one of them.
static_assert(sizeof(PlatformGuid) == sizeof(GUID), "a GUID is 16 bytes");

using DirectInput8CreateFn = HRESULT(WINAPI*)(HINSTANCE, DWORD, REFIID, LPVOID*, LPUNKNOWN);

// Set by a successful open and cleared by close. Opens are not counted: a second open takes no
// further reference, so a single close drops the interface however often it was opened.
IDirectInput8W* g_input = nullptr;

// HRESULT is signed; the cast keeps all the bits, so E_FAIL comes out as 0x80004005.
uint32_t result_word(HRESULT hr) { return static_cast<uint32_t>(hr); }

GUID to_guid(const PlatformGuid& g) {
  GUID out;
  std::memcpy(&out, &g, sizeof(out));
  return out;
}

PlatformGuid from_guid(const GUID& g) {
  PlatformGuid out;
  std::memcpy(&out, &g, sizeof(out));
  return out;
}

// UTF-8 into a fixed field, cut before a character that would not fit whole.
void name_copy(char* out, size_t room, const wchar_t* name) {
  std::string text = win32_utf8(name);
  // One byte is kept for the terminator, so room must be at least 1. The next line steps back
  // while the first byte left out is a UTF-8 continuation byte. With room 5 and "abc" plus a
  // two-byte letter, n starts at 4, in the middle of the letter, and falls to 3, leaving "abc".
  size_t n = text.size() < room - 1 ? text.size() : room - 1;
  while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

// The joystick layout: six axes, two sliders, four hats and 128 buttons at their places in
// DIJOYSTATE2; every object is optional, so devices with fewer take the layout too.
DIOBJECTDATAFORMAT g_objects[8 + 4 + 128];
// Static storage starts at zero, and joystick_format takes a zero dwSize to mean that the tables
// are not built yet.
DIDATAFORMAT g_format;

// Builds the tables on the first call and hands out the same ones afterwards. They have static
// storage because the format only points at g_objects.
const DIDATAFORMAT* joystick_format() {
  if (g_format.dwSize != 0) return &g_format;
  // Both sliders carry the same GUID. They are told apart only by their offsets, the second lying
  // one LONG after the first.
  const GUID* axis_guids[8] = {&GUID_XAxis,  &GUID_YAxis,  &GUID_ZAxis,  &GUID_RxAxis,
                               &GUID_RyAxis, &GUID_RzAxis, &GUID_Slider, &GUID_Slider};
  const DWORD axis_offsets[8] = {
      offsetof(DIJOYSTATE2, lX),  offsetof(DIJOYSTATE2, lY),  offsetof(DIJOYSTATE2, lZ),
      offsetof(DIJOYSTATE2, lRx), offsetof(DIJOYSTATE2, lRy), offsetof(DIJOYSTATE2, lRz),
      offsetof(DIJOYSTATE2, rglSlider), offsetof(DIJOYSTATE2, rglSlider) + sizeof(LONG)};
  // Counts the entries filled: 8 axes, 4 hats and 128 buttons make 140, exactly the size of
  // g_objects. A change to one loop needs the same change in the array.
  DWORD n = 0;
  for (int i = 0; i < 8; ++i) {
    g_objects[n++] = DIOBJECTDATAFORMAT{axis_guids[i], axis_offsets[i],
                                        DIDFT_AXIS | DIDFT_ANYINSTANCE | DIDFT_OPTIONAL, 0};
  }
  for (DWORD i = 0; i < 4; ++i) {
    g_objects[n++] = DIOBJECTDATAFORMAT{&GUID_POV,
                                        static_cast<DWORD>(offsetof(DIJOYSTATE2, rgdwPOV) + i * sizeof(DWORD)),
                                        DIDFT_POV | DIDFT_ANYINSTANCE | DIDFT_OPTIONAL, 0};
  }
  for (DWORD i = 0; i < 128; ++i) {
    // Buttons have no GUID of their own here; a null one matches by the DIDFT_BUTTON type alone.
    // Each button takes one byte of rgbButtons, so button 5 sits 5 bytes after the start.
    g_objects[n++] = DIOBJECTDATAFORMAT{nullptr, static_cast<DWORD>(offsetof(DIJOYSTATE2, rgbButtons) + i),
                                        DIDFT_BUTTON | DIDFT_ANYINSTANCE | DIDFT_OPTIONAL, 0};
  }
  g_format.dwSize = sizeof(DIDATAFORMAT);
  g_format.dwObjSize = sizeof(DIOBJECTDATAFORMAT);
  // Axes report their position, not the change since the last read.
  g_format.dwFlags = DIDF_ABSAXIS;
  // Has to equal the size that platform_dinput_device_read passes to GetDeviceState, or that call
  // fails.
  g_format.dwDataSize = sizeof(DIJOYSTATE2);
  g_format.dwNumObjs = n;
  g_format.rgodf = g_objects;
  return &g_format;
}

// Carries the caller's function and pointer through the single reference value that DirectInput
// hands to its callback.
struct EnumContext {
  PlatformDinputEnumFn fn;
  void* context;
};

// Turns one DirectInput record into the platform's own and passes it on. A false result from the
// caller's function ends the enumeration. The info is a local, so the function must copy what it
// wants to keep.
BOOL CALLBACK on_device(LPCDIDEVICEINSTANCEW instance, LPVOID ref) {
  auto* e = static_cast<EnumContext*>(ref);
  PlatformDinputDeviceInfo info{};
  info.instance = from_guid(instance->guidInstance);
  info.product = from_guid(instance->guidProduct);
  name_copy(info.name, sizeof(info.name), instance->tszProductName);
  info.type = instance->dwDevType;
  return e->fn(info, e->context) ? DIENUM_CONTINUE : DIENUM_STOP;
}

// count is both the next free slot and the final result of platform_dinput_device_axes.
struct AxisContext {
  PlatformDinputAxis* axes;
  uint32_t capacity;
  uint32_t count;
};

// Both sliders give the same kind, so a caller that needs to tell them apart has to use the offset
// or the id.
PlatformDinputAxisKind axis_kind(const GUID& g) {
  if (IsEqualGUID(g, GUID_XAxis)) return kDinputAxisX;
  if (IsEqualGUID(g, GUID_YAxis)) return kDinputAxisY;
  if (IsEqualGUID(g, GUID_ZAxis)) return kDinputAxisZ;
  if (IsEqualGUID(g, GUID_RxAxis)) return kDinputAxisRx;
  if (IsEqualGUID(g, GUID_RyAxis)) return kDinputAxisRy;
  if (IsEqualGUID(g, GUID_RzAxis)) return kDinputAxisRz;
  if (IsEqualGUID(g, GUID_Slider)) return kDinputAxisSlider;
  return kDinputAxisOther;
}

BOOL CALLBACK on_axis(LPCDIDEVICEOBJECTINSTANCEW object, LPVOID ref) {
  auto* c = static_cast<AxisContext*>(ref);
  // Tested before the write, so a capacity of 0 stores nothing, and axes beyond the capacity are
  // dropped without an error.
  if (c->count >= c->capacity) return DIENUM_STOP;
  c->axes[c->count++] = PlatformDinputAxis{axis_kind(object->guidType), (object->dwFlags & DIDOI_FFACTUATOR) != 0,
                                           object->dwOfs, object->dwType};
  return DIENUM_CONTINUE;
}

// Tells whether a raw input device belongs to an XInput controller, whose device name contains
// "IG_". A failure to get the name counts as no.
bool name_marks_xinput(HANDLE device) {
  UINT size = 0;
  // With a null buffer the call returns 0 and stores the needed length in size. The upper limit
  // bounds the allocation below.
  if (GetRawInputDeviceInfoA(device, RIDI_DEVICENAME, nullptr, &size) != 0 || size == 0 || size > 4096) return false;
  // One element more than asked for, so that name[size] exists for the terminator and strstr stops
  // inside the vector.
  std::vector<char> name(size + 1, '\0');
  UINT got = GetRawInputDeviceInfoA(device, RIDI_DEVICENAME, name.data(), &size);
  if (got == static_cast<UINT>(-1)) return false;
  name[size] = '\0';
  return std::strstr(name.data(), "IG_") != nullptr || std::strstr(name.data(), "ig_") != nullptr;
}

const GUID& effect_guid(PlatformDinputEffectType type) {
  switch (type) {
    case kDinputEffectSquare:
      return GUID_Square;
    case kDinputEffectSine:
      return GUID_Sine;
    case kDinputEffectConstant:
    default:
      return GUID_ConstantForce;
  }
}

// The effect record for the system, with its arrays and type data kept beside it.
struct EffectRecord {
  // Its pointers lead to the arrays and type data below in the same record. A copy of a filled
  // record would still point into the first one, so it is filled in place and used there.
  DIEFFECT effect;
  DWORD axes[2];
  LONG directions[2];
  DICONSTANTFORCE constant;
  DIPERIODIC periodic;
};

void effect_record(EffectRecord* r, const PlatformDinputEffectParams& p) {
  *r = EffectRecord{};
  // There is at least one axis and at most two, the size of the arrays: a count of 0 gives 1 and a
  // count of 5 gives 2.
  DWORD count = p.axis_count >= 2 ? 2 : 1;
  for (DWORD i = 0; i < count; ++i) {
    r->axes[i] = p.axes[i];
    r->directions[i] = p.directions[i];
  }
  r->constant.lMagnitude = p.constant_magnitude;
  r->periodic.dwMagnitude = p.periodic_magnitude;
  r->periodic.lOffset = p.periodic_offset;
  r->periodic.dwPhase = p.periodic_phase;
  r->periodic.dwPeriod = p.periodic_period_us;
  DIEFFECT& e = r->effect;
  e.dwSize = sizeof(DIEFFECT);
  // The axes are named by their offsets in the device's data format, so the joystick format must
  // be set on the device before an effect is made.
  e.dwFlags = DIEFF_CARTESIAN | DIEFF_OBJECTOFFSETS;
  e.dwDuration = p.duration_us;
  e.dwSamplePeriod = 0;
  e.dwGain = p.gain;
  // No button plays the effect; it runs only when started by a call.
  e.dwTriggerButton = DIEB_NOTRIGGER;
  e.dwTriggerRepeatInterval = 0;
  e.cAxes = count;
  e.rgdwAxes = r->axes;
  e.rglDirection = r->directions;
  e.lpEnvelope = nullptr;
  if (p.type == kDinputEffectConstant) {
    e.cbTypeSpecificParams = sizeof(DICONSTANTFORCE);
    e.lpvTypeSpecificParams = &r->constant;
  } else {
    e.cbTypeSpecificParams = sizeof(DIPERIODIC);
    e.lpvTypeSpecificParams = &r->periodic;
  }
  e.dwStartDelay = 0;
}

}  // namespace

bool platform_dinput_open() {
  if (dinput_script::on()) return dinput_script::open();
  if (g_input) return true;
  auto create = system_function<DirectInput8CreateFn>(L"dinput8.dll", "DirectInput8Create");
  if (!create) return false;
  void* out = nullptr;
  // The interface id asks for the wide version, which is what makes the cast of the untyped result
  // below valid.
  HRESULT hr = create(GetModuleHandleW(nullptr), DIRECTINPUT_VERSION, IID_IDirectInput8W, &out, nullptr);
  if (FAILED(hr) || !out) return false;
  g_input = static_cast<IDirectInput8W*>(out);
  return true;
}

// Drops only the DirectInput interface. Device and effect handles made earlier still need their
// own release calls.
void platform_dinput_close() {
  if (dinput_script::on()) {
    dinput_script::close();
    return;
  }
  if (g_input) g_input->Release();
  g_input = nullptr;
}

void platform_dinput_enumerate(PlatformDinputEnumFn fn, void* context) {
  if (dinput_script::on()) {
    dinput_script::enumerate(fn, context);
    return;
  }
  if (!g_input) return;
  // The context can live on the stack because EnumDevices returns only after its last callback.
  EnumContext e{fn, context};
  g_input->EnumDevices(DI8DEVCLASS_GAMECTRL, on_device, &e, DIEDFL_ATTACHEDONLY);
}

// Searches the raw input list for a HID device with the same vendor and product whose name carries
// the XInput mark. A failed query gives false, so the device then counts as an ordinary one.
bool platform_dinput_is_xinput(const PlatformGuid& product) {
  if (dinput_script::on()) return dinput_script::is_xinput(product);
  UINT count = 0;
  // With a null list the call returns 0 and writes the number of devices into count.
  if (GetRawInputDeviceList(nullptr, &count, sizeof(RAWINPUTDEVICELIST)) != 0 || count == 0) return false;
  std::vector<RAWINPUTDEVICELIST> list(count);
  UINT got = GetRawInputDeviceList(list.data(), &count, sizeof(RAWINPUTDEVICELIST));
  if (got == static_cast<UINT>(-1)) return false;
  // A device may go away between the two calls, so the list is cut to the entries really filled.
  // If devices were added and no longer fit, the call fails and the answer is false.
  if (got < list.size()) list.resize(got);
  for (const RAWINPUTDEVICELIST& entry : list) {
    if (entry.dwType != RIM_TYPEHID) continue;
    RID_DEVICE_INFO info{};
    info.cbSize = sizeof(info);
    UINT size = sizeof(info);
    // A device that cannot be asked is passed over, so it does not end the search for the others.
    if (GetRawInputDeviceInfoA(entry.hDevice, RIDI_DEVICEINFO, &info, &size) == static_cast<UINT>(-1)) continue;
    if (info.dwType != RIM_TYPEHID) continue;
    // The first field of a DirectInput product GUID holds the product id in its high half and the
    // vendor id in its low half: vendor 0x1234 with product 0x5678 gives 0x56781234.
    uint32_t ids = (static_cast<uint32_t>(info.hid.dwProductId & 0xFFFF) << 16) | (info.hid.dwVendorId & 0xFFFF);
    if (ids != product.data1) continue;
    // An unmarked name does not settle it, since a later entry with the same ids may carry the
    // mark.
    if (name_marks_xinput(entry.hDevice)) return true;
  }
  return false;
}

PlatformDinputDevice* platform_dinput_device_create(const PlatformGuid& instance) {
  if (dinput_script::on()) {
    int32_t index = dinput_script::device_create(instance);
    // The script answers with a number from 0 up, or a negative one for failure, which becomes a
    // null handle.
    return index < 0 ? nullptr : new PlatformDinputDevice{true, static_cast<uint32_t>(index), nullptr};
  }
  if (!g_input) return nullptr;
  GUID g = to_guid(instance);
  IDirectInputDevice8W* device = nullptr;
  if (FAILED(g_input->CreateDevice(g, &device, nullptr)) || !device) return nullptr;
  return new PlatformDinputDevice{false, 0, device};
}

void platform_dinput_device_release(PlatformDinputDevice* d) {
  if (!d) return;
  if (d->scripted) {
    dinput_script::device_release(d->script);
  } else if (d->com) {
    d->com->Release();
  }
  delete d;
}

uint32_t platform_dinput_device_caps(PlatformDinputDevice* d, PlatformDinputCaps* caps) {
  if (!d) return kDinputFailed;
  if (d->scripted) return dinput_script::device_caps(d->script, caps);
  DIDEVCAPS c{};
  // DirectInput checks dwSize to learn which version of the structure it was given, so it must be
  // set before the call. caps is written only after success.
  c.dwSize = sizeof(c);
  HRESULT hr = d->com->GetCapabilities(&c);
  if (FAILED(hr)) return result_word(hr);
  caps->force_feedback = (c.dwFlags & DIDC_FORCEFEEDBACK) != 0;
  caps->buttons = c.dwButtons;
  return kDinputOk;
}

uint32_t platform_dinput_device_set_joystick_format(PlatformDinputDevice* d) {
  if (!d) return kDinputFailed;
  if (d->scripted) return dinput_script::device_set_joystick_format(d->script);
  // The format can be set only while the device is not acquired, and it has to be in place before
  // the first acquire and read.
  return result_word(d->com->SetDataFormat(joystick_format()));
}

// Returns how many entries of axes were filled, which is never more than capacity on the
// DirectInput path.
uint32_t platform_dinput_device_axes(PlatformDinputDevice* d, PlatformDinputAxis* axes, uint32_t capacity) {
  if (!d) return 0;
  if (d->scripted) return dinput_script::device_axes(d->script, axes, capacity);
  AxisContext c{axes, capacity, 0};
  d->com->EnumObjects(on_axis, &c, DIDFT_AXIS);
  return c.count;
}

uint32_t platform_dinput_device_set_range(PlatformDinputDevice* d, const PlatformDinputAxis& axis, int32_t low,
                                          int32_t high) {
  if (!d) return kDinputFailed;
  // The script gets no axis, so it cannot tell for which one the range is meant.
  if (d->scripted) return dinput_script::device_set_range(d->script, low, high);
  DIPROPRANGE range{};
  range.diph.dwSize = sizeof(range);
  range.diph.dwHeaderSize = sizeof(DIPROPHEADER);
  // The id is the dwType that on_axis stored, which is why dwHow says DIPH_BYID.
  range.diph.dwObj = axis.id;
  range.diph.dwHow = DIPH_BYID;
  range.lMin = low;
  range.lMax = high;
  return result_word(d->com->SetProperty(DIPROP_RANGE, &range.diph));
}

uint32_t platform_dinput_device_cooperate(PlatformDinputDevice* d, PlatformWindow* window, bool exclusive) {
  if (!d) return kDinputFailed;
  if (d->scripted) return dinput_script::device_cooperate(d->script, exclusive);
  HWND hwnd = window ? static_cast<HWND>(platform_window_native(window)) : nullptr;
  // With foreground access the device is lost when the window leaves the foreground and must be
  // acquired again. Force feedback needs the exclusive level.
  DWORD flags = (exclusive ? DISCL_EXCLUSIVE : DISCL_NONEXCLUSIVE) | DISCL_FOREGROUND;
  return result_word(d->com->SetCooperativeLevel(hwnd, flags));
}

uint32_t platform_dinput_device_acquire(PlatformDinputDevice* d) {
  if (!d) return kDinputFailed;
  if (d->scripted) return dinput_script::device_acquire(d->script);
  // A device already acquired gives S_FALSE, a success that reaches the caller as 1 and not as 0.
  return result_word(d->com->Acquire());
}

uint32_t platform_dinput_device_unacquire(PlatformDinputDevice* d) {
  if (!d) return kDinputFailed;
  if (d->scripted) return dinput_script::device_unacquire(d->script);
  return result_word(d->com->Unacquire());
}

uint32_t platform_dinput_device_read(PlatformDinputDevice* d, PlatformJoyState* state) {
  if (!d) return kDinputFailed;
  if (d->scripted) return dinput_script::device_read(d->script, state);
  // Some devices refresh their data only when polled; for the others the call does nothing and
  // succeeds. It fails when the device is not acquired or was lost, and the caller gets that code
  // with state left untouched.
  HRESULT hr = d->com->Poll();
  if (FAILED(hr)) return result_word(hr);
  DIJOYSTATE2 s{};
  hr = d->com->GetDeviceState(sizeof(s), &s);
  if (FAILED(hr)) return result_word(hr);
  state->axes[0] = s.lX;
  state->axes[1] = s.lY;
  state->axes[2] = s.lZ;
  state->axes[3] = s.lRx;
  state->axes[4] = s.lRy;
  state->axes[5] = s.lRz;
  state->axes[6] = s.rglSlider[0];
  state->axes[7] = s.rglSlider[1];
  // Hats are passed on raw: hundredths of a degree clockwise from up, so right is 9000, and a
  // centred hat is normally 0xFFFFFFFF.
  for (int i = 0; i < 4; ++i) state->hats[i] = s.rgdwPOV[i];
  // The length comes from the destination, which must not be larger than the 128 bytes of
  // rgbButtons. A pressed button has its high bit set.
  std::memcpy(state->buttons, s.rgbButtons, sizeof(state->buttons));
  return kDinputOk;
}

uint32_t platform_dinput_device_ff_command(PlatformDinputDevice* d, PlatformDinputFfCommand command) {
  if (!d) return kDinputFailed;
  if (d->scripted) return dinput_script::device_ff_command(d->script, command);
  // A command other than reset or actuators on ends up as stop all.
  DWORD c = command == kDinputFfReset ? DISFFC_RESET : command == kDinputFfActuatorsOn ? DISFFC_SETACTUATORSON
                                                                                      : DISFFC_STOPALL;
  return result_word(d->com->SendForceFeedbackCommand(c));
}

uint32_t platform_dinput_device_set_gain(PlatformDinputDevice* d, uint32_t gain) {
  if (!d) return kDinputFailed;
  if (d->scripted) return dinput_script::device_set_gain(d->script, gain);
  DIPROPDWORD p{};
  p.diph.dwSize = sizeof(p);
  p.diph.dwHeaderSize = sizeof(DIPROPHEADER);
  // DIPH_DEVICE addresses the device as a whole and requires an object of 0.
  p.diph.dwObj = 0;
  p.diph.dwHow = DIPH_DEVICE;
  p.dwData = gain;
  return result_word(d->com->SetProperty(DIPROP_FFGAIN, &p.diph));
}

// Makes the effect but does not start it; platform_dinput_effect_set does that with its start
// flag. The handle owns the COM reference and needs platform_dinput_effect_release.
PlatformDinputEffect* platform_dinput_effect_create(PlatformDinputDevice* d, const PlatformDinputEffectParams& p) {
  if (!d) return nullptr;
  if (d->scripted) {
    int32_t n = dinput_script::effect_create(d->script, p);
    return n < 0 ? nullptr : new PlatformDinputEffect{true, static_cast<uint32_t>(n), nullptr, p.type};
  }
  EffectRecord r;
  effect_record(&r, p);
  IDirectInputEffect* effect = nullptr;
  if (FAILED(d->com->CreateEffect(effect_guid(p.type), &r.effect, &effect, nullptr)) || !effect) return nullptr;
  return new PlatformDinputEffect{false, 0, effect, p.type};
}

uint32_t platform_dinput_effect_set(PlatformDinputEffect* e, const PlatformDinputEffectParams& p, bool directions,
                                    bool start) {
  if (!e) return kDinputFailed;
  if (e->scripted) return dinput_script::effect_set(e->script, p, directions, start);
  PlatformDinputEffectParams typed = p;
  typed.type = e->type;  // the type data must be the kind the effect was made with
  EffectRecord r;
  effect_record(&r, typed);
  // Only the parts named in the flags are taken from the record. A different gain or set of axes
  // in p has no effect on an existing DirectInput effect.
  DWORD flags = DIEP_DURATION | DIEP_TYPESPECIFICPARAMS;
  if (directions) flags |= DIEP_DIRECTION;
  // Starts the effect from its beginning, also when it is already playing.
  if (start) flags |= DIEP_START;
  return result_word(e->com->SetParameters(&r.effect, flags));
}

uint32_t platform_dinput_effect_stop(PlatformDinputEffect* e) {
  if (!e) return kDinputFailed;
  if (e->scripted) return dinput_script::effect_stop(e->script);
  return result_word(e->com->Stop());
}

void platform_dinput_effect_release(PlatformDinputEffect* e) {
  if (!e) return;
  if (e->scripted) {
    dinput_script::effect_release(e->script);
  } else if (e->com) {
    // Takes the effect off the device before the reference to it is dropped.
    e->com->Unload();
    e->com->Release();
  }
  delete e;
}
