// The presenter's shaders: one vertex shader and the pixel shaders of GpuPixelShader. The text is
// a shared head (constants, textures, samplers, helper macros) followed by one section per entry
// point, each starting with a line "// ---- <entry>"; an entry is compiled from the head and its
// own section, so a compiler that rejects a construct of one entry still builds the others.
// The text keeps to what every HLSL compiler we meet accepts: helpers are macros, not functions,
// and there is no ternary operator, fmod, frac or cos.
#include "platform/win32/gpu_internal.h"

// Turns vertices in pixels into clip space and gives each pixel a colour from the interpolated uv
// and p. The vertex shader shifts x by scale.z and runs y downwards: with scale.x = 2/640 and
// scale.z = 0, x = 320 lands at 0. What p and tsize mean depends on the pixel shader. Palette
// indices are sampled as 0 to 1, so PAL scales them back: 200/255 becomes 200.5, truncated to 200.
// Index textures use the point sampler, as blended indices would name unrelated colours.
// Registers, entry names and VsIn must match the C++ side.
const char kGpuShaderSource[] = R"hlsl(
cbuffer Constants : register(b0) { float4 scale; float4 tsize; };
Texture2D<float> tex : register(t0);
Texture2D<float4> pal : register(t1);
Texture2D<float> aux : register(t2);
Texture2D<float4> rgba : register(t3);
Texture2D<float> vy : register(t4);
Texture2D<float2> vuv : register(t5);
SamplerState pt : register(s0);
SamplerState lin : register(s1);

struct VsIn { float2 pos : POSITION; float2 uv : TEXCOORD0; float4 p : TEXCOORD1; };
struct PsIn { float4 pos : SV_Position; float2 uv : TEXCOORD0; float4 p : TEXCOORD1; };

// The palette texel (row 0) of index value v: column v x 255 + 0.5, truncated.
#define PAL(v) pal.Load(int3(int((v) * 255.0 + 0.5), 0, 0))

// ---- vs
PsIn vs(VsIn i) {
  PsIn o;
  o.pos = float4((i.pos.x - scale.z) * scale.x - 1.0, 1.0 - i.pos.y * scale.y, 0.0, 1.0);
  o.uv = i.uv;
  o.p = i.p;
  return o;
}

// ---- ps_tex
// Repeats the texture; dividing by p1 finishes the perspective correction. p0 > 0.5: index 255
// is transparent. The Enhanced 3D shaders return premultiplied colour and, where they leave a
// pixel alone, 0 with alpha 0 (drawn with the premultiplied blend; no discard, which some
// compilers refuse).
float4 ps_tex(PsIn i) : SV_Target {
  float2 c = i.uv / i.p.y;
  float v = tex.Sample(pt, c - floor(c));
  float keep = 1.0 - (float)(i.p.x > 0.5) * (float)(v > 254.5 / 255.0);
  return float4(PAL(v).rgb, 1.0) * keep;
}

// ---- ps_shade
float4 ps_shade(PsIn i) : SV_Target { return float4(i.p.y, i.p.z, i.p.w, i.p.x); }

// ---- ps_mask
// The mask rows lie p2 below the colour rows; a mask of 0 leaves the pixel alone.
float4 ps_mask(PsIn i) : SV_Target {
  float m = tex.Sample(pt, i.uv + float2(0.0, i.p.z));
  float v = tex.Sample(pt, i.uv);
  float keep = (float)(m >= 0.5 / 255.0);
  return float4(PAL(v).rgb, 1.0) * keep;
}

// ---- ps_blend
float4 ps_blend(PsIn i) : SV_Target { return PAL(tex.Sample(pt, i.uv)); }

// ---- ps_over
// Only where the final frame differs from the scene reference at t2.
float4 ps_over(PsIn i) : SV_Target {
  float v = tex.Sample(pt, i.uv);
  float a = aux.Sample(pt, i.uv);
  float keep = (float)(abs(v - a) >= 0.5 / 255.0);
  return float4(PAL(v).rgb, 1.0) * keep;
}

// ---- ps_soft
// The 8-bit frame: the index texel under the pixel, unfiltered, through the palette.
float4 ps_soft(PsIn i) : SV_Target {
  float2 t = clamp(floor(i.uv * tsize.xy), float2(0.0, 0.0), tsize.xy - 1.0);
  return float4(PAL(tex.Load(int3(int2(t), 0))).rgb, 1.0);
}

// ---- ps_rgba
float4 ps_rgba(PsIn i) : SV_Target { return rgba.Sample(pt, i.uv); }

// ---- ps_crt
// Scanlines over the copy of the picture at t3. tsize: picture top, twice the frame rows, picture
// height, 1 for alternate rows (else smooth).
float4 ps_crt(PsIn i) : SV_Target {
  float3 c = rgba.Load(int3(int2(i.pos.xy), 0)).rgb;
  float e = floor(i.pos.y) - tsize.x;
  float a = 0.0;
  if (tsize.w > 0.5) {
    if (e - 2.0 * floor(e * 0.5) >= 1.0) a = 0.5;
  } else {
    float py = (e + 0.5) * tsize.y / tsize.z;
    a = abs(py - (floor(py) + 0.5));
  }
  // s(t) = 0.5 + 0.5 cos(2 pi min(t, 0.5)) for t = 0.65 a and 0.65 (1 - a), with
  // cos(x) = -sin(x - pi/2) by its series to y^11 (exact to float precision over [0, pi]).
  float2 y = 6.28318530718 * min(0.65 * float2(a, 1.0 - a), 0.5) - 1.57079632679;
  float2 y2 = y * y;
  float2 sn = y * (1.0 + y2 * (-1.0 / 6.0 + y2 * (1.0 / 120.0 + y2 * (-1.0 / 5040.0 +
              y2 * (1.0 / 362880.0 + y2 * (-1.0 / 39916800.0))))));
  float2 s = 0.5 - 0.5 * sn;
  float w = min(1.0, s.x + s.y);
  float3 l = pow((c + 0.055) / 1.055, 2.4);
  float p = max(w * max(l.r, max(l.g, l.b)), 1.0 / (256.0 * 65536.0));
  float mo = 0.18 / (1.5 - 0.65);
  float ty = (mo - 0.18) / ((1.0 - 0.18) * mo);
  float tz = (0.18 - 0.18 * mo) / (mo - 0.18 * mo);
  l = saturate(l * w / (p * ty + tz));
  return float4(saturate(1.055 * pow(l, 1.0 / 2.4) - 0.055), 1.0);
}

// ---- ps_yuv
// NV12 to RGB, limited range; tsize.x > 0.5 selects BT.709, else BT.601.
float4 ps_yuv(PsIn i) : SV_Target {
  float y = (vy.Sample(lin, i.uv) - 16.0 / 255.0) * (255.0 / 219.0);
  float2 c = (vuv.Sample(lin, i.uv) - 128.0 / 255.0) * (255.0 / 224.0);
  float3 rgb;
  if (tsize.x > 0.5) {
    rgb = float3(y + 1.5748 * c.y, y - 0.1873 * c.x - 0.4681 * c.y, y + 1.8556 * c.x);
  } else {
    rgb = float3(y + 1.402 * c.y, y - 0.344136 * c.x - 0.714136 * c.y, y + 1.772 * c.x);
  }
  return float4(saturate(rgb), 1.0);
}
)hlsl";
