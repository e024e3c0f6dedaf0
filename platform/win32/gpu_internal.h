#pragma once
// What the Direct3D 11 backend's files share: the one device state and the shader source text.
#include <d3d11.h>
#include <dxgi1_2.h>

#include <cstdint>

#include "platform/gpu.h"

// The HLSL text every shader is compiled from (entry points vs and the names in
// kGpuPixelShaderNames).
extern const char kGpuShaderSource[];

struct GpuTexture {
  ID3D11Texture2D* texture;
  ID3D11ShaderResourceView* view;
  uint32_t width, height;
  GpuFormat format;
  bool dynamic;
  GpuTexture* prev;  // every live texture is on one list, so that gpu_release can free it
  GpuTexture* next;
};

struct GpuDevice {
  HWND window;
  ID3D11Device* device;
  ID3D11DeviceContext* context;
  IDXGISwapChain* swap_chain;
  ID3D11RenderTargetView* target;
  int32_t width, height;  // of back buffer 0
  ID3D11VertexShader* vs;
  ID3D11InputLayout* layout;
  ID3D11PixelShader* ps[kGpuPixelShaderCount];
  ID3D11Buffer* vertices;
  ID3D11Buffer* constants;
  ID3D11BlendState* blend[2];  // indexed by GpuBlend
  ID3D11RasterizerState* rasterizer;
  ID3D11SamplerState* samplers[2];  // indexed by GpuSampler
  GpuTexture* textures;             // head of the live list
  bool software;                    // the WARP driver
  uint32_t feature_level;
  bool started;
};

extern GpuDevice gpu_device;

// Logs one formatted line through the sink set with gpu_set_log_sink.
void gpu_log(const char* format, ...) __attribute__((format(printf, 1, 2)));

template <typename T>
void gpu_com_release(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

// Takes back buffer 0's size and makes its render-target view.
bool gpu_back_buffer_view_create();

// Frees every texture on the live list (their Direct3D objects first).
void gpu_textures_release_all();
