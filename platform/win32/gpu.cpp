// The Direct3D 11 presenter device's textures, drawing, back-buffer copies and read-back, and the
// present.
#include <cstring>
#include <new>

#include "platform/win32/gpu_internal.h"

namespace {

// A value outside the three formats gives DXGI_FORMAT_UNKNOWN, which gpu_texture_create refuses.
DXGI_FORMAT dxgi_format(GpuFormat format) {
  switch (format) {
    case kGpuFormatBgra8: return DXGI_FORMAT_B8G8R8A8_UNORM;
    case kGpuFormatR8: return DXGI_FORMAT_R8_UNORM;
    case kGpuFormatRg8: return DXGI_FORMAT_R8G8_UNORM;
  }
  return DXGI_FORMAT_UNKNOWN;
}

uint32_t format_bytes(GpuFormat format) {
  switch (format) {
    case kGpuFormatBgra8: return 4;
    case kGpuFormatR8: return 1;
    case kGpuFormatRg8: return 2;
  }
  return 0;
}

// Takes the texture out of the doubly linked list at gpu_device.textures, moving the head on if it
// was first. It must run before texture_free, or the neighbours keep pointers to freed memory.
void texture_unlink(GpuTexture* t) {
  if (t->prev) t->prev->next = t->next;
  if (t->next) t->next->prev = t->prev;
  if (gpu_device.textures == t) gpu_device.textures = t->next;
  t->prev = t->next = nullptr;
}

void texture_free(GpuTexture* t) {
  gpu_com_release(t->view);
  gpu_com_release(t->texture);
  delete t;
}

// GetBuffer adds a reference, so the caller has to release the result. Null without a swap chain
// or on failure.
ID3D11Texture2D* back_buffer() {
  ID3D11Texture2D* back = nullptr;
  if (!gpu_device.swap_chain ||
      FAILED(gpu_device.swap_chain->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&back))))
    return nullptr;
  return back;
}

LONG clamp_long(int64_t v) {
  if (v < INT32_MIN) return INT32_MIN;
  if (v > INT32_MAX) return INT32_MAX;
  return static_cast<LONG>(v);
}

}  // namespace

void gpu_textures_release_all() {
  // Each unlink moves the head on, so the loop ends with an empty list. Texture pointers still
  // held by callers are dead afterwards.
  while (gpu_device.textures) {
    GpuTexture* t = gpu_device.textures;
    texture_unlink(t);
    texture_free(t);
  }
}

GpuTexture* gpu_texture_create(uint32_t width, uint32_t height, GpuFormat format, bool dynamic) {
  if (!gpu_device.started || width == 0 || height == 0 || dxgi_format(format) == DXGI_FORMAT_UNKNOWN)
    return nullptr;
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = width;
  desc.Height = height;
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = dxgi_format(format);
  desc.SampleDesc = {1, 0};
  // A dynamic texture can be mapped by gpu_texture_upload but not written by the GPU; a default
  // one is the reverse and can take the copy in gpu_copy_back_buffer.
  desc.Usage = dynamic ? D3D11_USAGE_DYNAMIC : D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  desc.CPUAccessFlags = dynamic ? D3D11_CPU_ACCESS_WRITE : 0;
  auto* t = new (std::nothrow) GpuTexture{};
  if (!t) return nullptr;
  if (FAILED(gpu_device.device->CreateTexture2D(&desc, nullptr, &t->texture)) ||
      FAILED(gpu_device.device->CreateShaderResourceView(t->texture, nullptr, &t->view))) {
    // After a failure the view holds nothing to release. The texture is not in the list yet, so it
    // is freed without an unlink.
    t->view = nullptr;
    texture_free(t);
    return nullptr;
  }
  t->width = width;
  t->height = height;
  t->format = format;
  t->dynamic = dynamic;
  // Joins the list at its head; prev is still null from the value initialisation.
  t->next = gpu_device.textures;
  if (t->next) t->next->prev = t;
  gpu_device.textures = t;
  return t;
}

void gpu_texture_release(GpuTexture* texture) {
  if (!texture) return;
  texture_unlink(texture);
  texture_free(texture);
}

bool gpu_texture_upload(GpuTexture* texture, const uint8_t* source, uint32_t width, uint32_t rows, uint32_t pitch,
                        uint32_t bytes_per_texel) {
  // Only CPU-writable textures, and only with texels of their own size (so no row overruns).
  if (!texture || !texture->dynamic || !source || bytes_per_texel != format_bytes(texture->format)) return false;
  D3D11_MAPPED_SUBRESOURCE mapped{};
  // Discard drops the old contents, so texels that a smaller upload does not cover are undefined
  // afterwards.
  if (FAILED(gpu_device.context->Map(texture->texture, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped))) return false;
  // Rows and width are cut to the texture, so a larger source is cropped at the bottom and right.
  const uint32_t n_rows = rows < texture->height ? rows : texture->height;
  const uint64_t row_bytes = uint64_t{bytes_per_texel} * (width < texture->width ? width : texture->width);
  auto* out = static_cast<uint8_t*>(mapped.pData);
  // Copied row by row, since the driver's RowPitch may be wider than the row and differ from the
  // source's pitch.
  for (uint32_t y = 0; y < n_rows; ++y)
    memcpy(out + uint64_t{y} * mapped.RowPitch, source + uint64_t{y} * pitch, static_cast<size_t>(row_bytes));
  gpu_device.context->Unmap(texture->texture, 0);
  return true;
}

void gpu_set_constants(const GpuConstants& constants) {
  if (!gpu_device.started) return;
  gpu_device.context->UpdateSubresource(gpu_device.constants, 0, nullptr, &constants, 0, 0);
}

void gpu_set_viewport(const GpuRect& viewport) {
  if (!gpu_device.started) return;
  D3D11_VIEWPORT vp{};
  vp.TopLeftX = static_cast<float>(viewport.x);
  vp.TopLeftY = static_cast<float>(viewport.y);
  vp.Width = static_cast<float>(viewport.width);
  vp.Height = static_cast<float>(viewport.height);
  vp.MinDepth = 0.0f;
  vp.MaxDepth = 1.0f;
  gpu_device.context->RSSetViewports(1, &vp);
}

void gpu_set_scissor(const GpuRect& scissor) {
  if (!gpu_device.started) return;
  D3D11_RECT r{};
  r.left = scissor.x;
  r.top = scissor.y;
  // Added in 64 bits and then clamped: a left edge of 2147483647 with width 10 stays at 2147483647
  // instead of wrapping to a negative edge.
  r.right = clamp_long(int64_t{scissor.x} + scissor.width);
  r.bottom = clamp_long(int64_t{scissor.y} + scissor.height);
  gpu_device.context->RSSetScissorRects(1, &r);
}

// Clears the target to black and binds what gpu_draw takes for granted: the target, layout, vertex
// buffer, vertex shader, constants and samplers. It therefore has to run before the draws of a
// frame.
void gpu_target_begin(const GpuRect& viewport, const GpuConstants& constants) {
  GpuDevice& g = gpu_device;
  if (!g.started || !g.target) return;
  ID3D11DeviceContext* c = g.context;
  c->OMSetRenderTargets(1, &g.target, nullptr);
  const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  c->ClearRenderTargetView(g.target, black);
  gpu_set_viewport(viewport);
  // Starts with the whole target, so a scissor from an earlier frame does not cut this one.
  gpu_set_scissor(GpuRect{0, 0, g.width, g.height});
  c->RSSetState(g.rasterizer);
  gpu_set_constants(constants);
  c->IASetInputLayout(g.layout);
  c->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  const UINT stride = sizeof(GpuVertex), offset = 0;
  c->IASetVertexBuffers(0, 1, &g.vertices, &stride, &offset);
  c->VSSetShader(g.vs, nullptr, 0);
  c->VSSetConstantBuffers(0, 1, &g.constants);
  c->PSSetConstantBuffers(0, 1, &g.constants);
  c->PSSetSamplers(0, 2, g.samplers);
  c->OMSetBlendState(g.blend[kGpuBlendOpaque], nullptr, 0xFFFFFFFFu);
}

void gpu_draw(const GpuDraw& draw) {
  GpuDevice& g = gpu_device;
  if (!g.started || !g.target || draw.shader >= kGpuPixelShaderCount || !g.ps[draw.shader] || !draw.vertices) return;
  uint32_t count = draw.count < kGpuVertexCapacity ? draw.count : kGpuVertexCapacity;
  // Only whole triangles are drawn: 100 vertices become 99, and 2 become 0 and draw nothing.
  count -= count % 3;
  if (count == 0) return;
  ID3D11DeviceContext* c = g.context;
  D3D11_MAPPED_SUBRESOURCE mapped{};
  // Discard gives the buffer fresh memory, so earlier draws that the GPU has not finished keep
  // their own vertices.
  if (FAILED(c->Map(g.vertices, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped))) return;
  memcpy(mapped.pData, draw.vertices, size_t{count} * sizeof(GpuVertex));
  c->Unmap(g.vertices, 0);
  ID3D11ShaderResourceView* views[kGpuTextureSlots] = {};
  for (uint32_t i = 0; i < kGpuTextureSlots; ++i) views[i] = draw.textures[i] ? draw.textures[i]->view : nullptr;
  c->PSSetShader(g.ps[draw.shader], nullptr, 0);
  c->PSSetShaderResources(0, kGpuTextureSlots, views);
  c->OMSetBlendState(g.blend[draw.blend == kGpuBlendPremultiplied ? kGpuBlendPremultiplied : kGpuBlendOpaque],
                     nullptr, 0xFFFFFFFFu);
  c->Draw(count, 0);
  // Unbinds the textures after the draw, so the context does not hold on to one that the caller
  // releases next.
  ID3D11ShaderResourceView* none[kGpuTextureSlots] = {};
  c->PSSetShaderResources(0, kGpuTextureSlots, none);
}

bool gpu_copy_back_buffer(GpuTexture* copy) {
  // CopyResource returns no error, so its conditions are checked first: the same size, a matching
  // format and a destination that the GPU may write.
  if (!gpu_device.started || !copy || copy->dynamic || copy->format != kGpuFormatBgra8 ||
      copy->width != static_cast<uint32_t>(gpu_device.width) || copy->height != static_cast<uint32_t>(gpu_device.height))
    return false;
  ID3D11Texture2D* back = back_buffer();
  if (!back) return false;
  gpu_device.context->CopyResource(copy->texture, back);
  back->Release();
  return true;
}

bool gpu_read_back_buffer(uint8_t* out, uint64_t capacity, int32_t* width, int32_t* height) {
  // Fills in the size before the checks, so a caller can pass a null buffer to learn how much room
  // it needs.
  gpu_back_buffer_size(width, height);
  // Rows are packed at 4 bytes a pixel: 1920 by 1080 needs 8294400 bytes.
  const uint64_t row = uint64_t{static_cast<uint32_t>(*width)} * 4;
  if (!gpu_device.started || !out || *width <= 0 || *height <= 0 || capacity < row * static_cast<uint32_t>(*height))
    return false;
  ID3D11Texture2D* back = back_buffer();
  if (!back) return false;
  D3D11_TEXTURE2D_DESC desc{};
  back->GetDesc(&desc);
  // The CPU cannot map the back buffer itself, so it goes through a staging copy, which must have
  // no bind flags.
  desc.Usage = D3D11_USAGE_STAGING;
  desc.BindFlags = 0;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  desc.MiscFlags = 0;
  ID3D11Texture2D* staging = nullptr;
  bool ok = SUCCEEDED(gpu_device.device->CreateTexture2D(&desc, nullptr, &staging));
  if (ok) {
    gpu_device.context->CopyResource(staging, back);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // Waits until the GPU has finished the copy, so each read-back stalls the caller.
    ok = SUCCEEDED(gpu_device.context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped));
    if (ok) {
      const auto* in = static_cast<const uint8_t*>(mapped.pData);
      for (uint32_t y = 0; y < desc.Height; ++y) memcpy(out + row * y, in + uint64_t{mapped.RowPitch} * y, row);
      gpu_device.context->Unmap(staging, 0);
    }
  }
  gpu_com_release(staging);
  back->Release();
  return ok;
}

// gpu_draw skips a missing shader without a word; this lets the caller find out beforehand.
bool gpu_pixel_shader_ready(GpuPixelShader shader) {
  return gpu_device.started && shader < kGpuPixelShaderCount && gpu_device.ps[shader] != nullptr;
}

GpuPresentResult gpu_present() {
  // Without a swap chain there is nothing to show: the caller must start the device again.
  if (!gpu_device.started) return kGpuPresentLost;
  // The interval of 1 waits for the vertical blank, which paces the caller to the display.
  HRESULT hr = gpu_device.swap_chain->Present(1, 0);
  if (hr == DXGI_ERROR_DEVICE_REMOVED || hr == DXGI_ERROR_DEVICE_RESET) return kGpuPresentLost;
  // This is a success code, so a test with FAILED would miss it.
  if (hr == DXGI_STATUS_OCCLUDED) return kGpuPresentOccluded;
  return kGpuPresentOk;
}
