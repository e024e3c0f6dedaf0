// The Direct3D 11 device of the presenter: device and swap chain on the program's window, the back
// buffer's view, the shaders compiled from their source text, the buffers and the fixed states;
// resizing and release.
#include <d3dcompiler.h>

#include <cfloat>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "platform/win32/gpu_internal.h"
#include "platform/win32/system_function.h"

// Builds and tears down the single renderer state, gpu_device, that the functions here share.
// gpu_start runs a chain in which each step relies on objects made earlier: device, swap chain,
// back buffer view, shaders, then buffers and fixed states. The create calls of the last two steps
// are not checked one by one; a failure leaves a null pointer, which essentials_ready finds at the
// end. gpu_release brings the state back to zeros from whatever stage was reached, so it serves
// failed starts and restarts alike. gpu_resize replaces just the back buffers and their view.
GpuDevice gpu_device{};

namespace {

GpuLogSink g_log_sink = nullptr;

// Direct3D takes the first level in this order that the driver supports. 10_0 is the floor because
// the shaders are compiled for vs_4_0 and ps_4_0, which lower levels cannot run.
constexpr D3D_FEATURE_LEVEL kFeatureLevels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
                                                D3D_FEATURE_LEVEL_10_0};
constexpr UINT kVertexBufferBytes = kGpuVertexCapacity * sizeof(GpuVertex);
// 1572864 / 32 gives room for 49152 vertices. The 32 bytes are also what the input layout in
// create_shaders describes (8 + 8 + 16), so a change to GpuVertex has to be made there and in VsIn
// of the shader text too.
static_assert(sizeof(GpuVertex) == 32 && kVertexBufferBytes == 1572864);
// Two float4 values, as in the shader's Constants block. A constant buffer's size must be a
// multiple of 16 bytes.
static_assert(sizeof(GpuConstants) == 32);

// The adapter's description as UTF-8 in a buffer of `capacity` bytes (the text at most
// capacity - 1 of them), cut only between whole characters.
void adapter_description(const WCHAR* wide, char* out, size_t capacity) {
  out[0] = '\0';
  // DXGI's description has 128 wide characters, which take at most 3 bytes each in UTF-8, so 384
  // bytes are enough for it.
  char full[512];
  int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, full, sizeof full, nullptr, nullptr);
  // A failed conversion leaves the empty string written above.
  if (n <= 0) return;
  size_t len = strnlen(full, sizeof full);
  if (len > capacity - 1) {
    // full[len] is the first byte that would be cut off. While it is a continuation byte
    // (10xxxxxx), the cut lies inside a character and moves back. With a capacity of 128 and a
    // two-byte character at 126 and 127, len goes from 127 to 126 and the whole character is
    // dropped.
    len = capacity - 1;
    while (len > 0 && (static_cast<unsigned char>(full[len]) & 0xC0) == 0x80) --len;
  }
  memcpy(out, full, len);
  out[len] = '\0';
}

bool create_device() {
  const D3D_DRIVER_TYPE drivers[] = {D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP};
  HRESULT hr = E_FAIL;
  D3D_FEATURE_LEVEL level{};
  // Hardware comes first; WARP, which draws on the CPU, is tried when no hardware device can be
  // made. hr keeps the last attempt's result for the log.
  for (D3D_DRIVER_TYPE driver : drivers) {
    hr = D3D11CreateDevice(nullptr, driver, nullptr, 0, kFeatureLevels, ARRAYSIZE(kFeatureLevels),
                           D3D11_SDK_VERSION, &gpu_device.device, &level, &gpu_device.context);
    if (SUCCEEDED(hr)) {
      gpu_device.software = driver == D3D_DRIVER_TYPE_WARP;
      gpu_device.feature_level = static_cast<uint32_t>(level);
      return true;
    }
    // Both pointers go back to null, so the next attempt starts with nothing held.
    gpu_com_release(gpu_device.context);
    gpu_com_release(gpu_device.device);
  }
  gpu_log("d3d: no Direct3D 11 device (%08lx)", static_cast<unsigned long>(hr));
  return false;
}

// The window's client size (0 x 0 when there is none).
void client_size(HWND window, int32_t* width, int32_t* height) {
  RECT r{};
  // A failed query counts as an empty window, so callers get 0 x 0 and not an undefined size.
  if (!window || !GetClientRect(window, &r)) r = RECT{};
  *width = r.right - r.left;
  *height = r.bottom - r.top;
}

// Makes a flip-model chain, or returns null so that create_swap_chain can turn to the classic one.
// The caller owns the reference returned.
IDXGISwapChain* create_flip_swap_chain(IDXGIFactory* factory, HWND window) {
  IDXGIFactory2* factory2 = nullptr;
  // Systems without DXGI 1.2 have no IDXGIFactory2 and so no CreateSwapChainForHwnd.
  if (FAILED(factory->QueryInterface(__uuidof(IDXGIFactory2), reinterpret_cast<void**>(&factory2)))) return nullptr;
  IDXGISwapChain* chain = nullptr;
  // FLIP_DISCARD is the newer effect; a system that does not know it refuses the call, and the
  // loop goes on to FLIP_SEQUENTIAL.
  for (DXGI_SWAP_EFFECT effect : {DXGI_SWAP_EFFECT_FLIP_DISCARD, DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL}) {
    DXGI_SWAP_CHAIN_DESC1 desc{};
    desc.Width = 0;  // the window's size
    desc.Height = 0;
    desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    desc.Stereo = FALSE;
    // Flip-model chains accept neither multisampling nor fewer than two buffers, so the sample
    // count here and the buffer count below are bound to the swap effect.
    desc.SampleDesc = {1, 0};
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = 2;
    desc.Scaling = DXGI_SCALING_STRETCH;
    desc.SwapEffect = effect;
    desc.AlphaMode = DXGI_ALPHA_MODE_IGNORE;
    desc.Flags = 0;
    IDXGISwapChain1* chain1 = nullptr;
    if (SUCCEEDED(factory2->CreateSwapChainForHwnd(gpu_device.device, window, &desc, nullptr, nullptr, &chain1))) {
      // The rest of the code works with the base interface, which both kinds of chain have. The
      // query adds its own reference, so the one held through chain1 can go right after it.
      chain1->QueryInterface(__uuidof(IDXGISwapChain), reinterpret_cast<void**>(&chain));
      chain1->Release();
      if (chain) break;
    }
  }
  factory2->Release();
  return chain;
}

IDXGISwapChain* create_classic_swap_chain(IDXGIFactory* factory, HWND window) {
  int32_t w = 0, h = 0;
  client_size(window, &w, &h);
  DXGI_SWAP_CHAIN_DESC desc{};
  // A size of 0 makes DXGI take the window's client size, so a window without an area needs no
  // separate case.
  desc.BufferDesc.Width = static_cast<UINT>(w > 0 ? w : 0);
  desc.BufferDesc.Height = static_cast<UINT>(h > 0 ? h : 0);
  desc.BufferDesc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
  desc.SampleDesc = {1, 0};
  desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  // The older copying model needs one back buffer, as its contents are copied to the window at
  // present.
  desc.BufferCount = 1;
  desc.OutputWindow = window;
  desc.Windowed = TRUE;
  desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
  desc.Flags = 0;
  IDXGISwapChain* chain = nullptr;
  if (FAILED(factory->CreateSwapChain(gpu_device.device, &desc, &chain))) return nullptr;
  return chain;
}

// Logs the adapter and feature level, then makes the swap chain through the adapter's factory.
bool create_swap_chain() {
  IDXGIDevice* dxgi = nullptr;
  IDXGIAdapter* adapter = nullptr;
  IDXGIFactory* factory = nullptr;
  char description[128] = "";
  // The factory has to be the one that made the device's adapter, so it is reached from the device
  // by way of the adapter. If a step fails, factory stays null, the line below is still logged
  // with whatever description was found, and the function ends with no swap chain.
  if (SUCCEEDED(gpu_device.device->QueryInterface(__uuidof(IDXGIDevice), reinterpret_cast<void**>(&dxgi))) &&
      SUCCEEDED(dxgi->GetAdapter(&adapter))) {
    DXGI_ADAPTER_DESC desc{};
    if (SUCCEEDED(adapter->GetDesc(&desc))) adapter_description(desc.Description, description, sizeof description);
    adapter->GetParent(__uuidof(IDXGIFactory), reinterpret_cast<void**>(&factory));
  }
  gpu_log("d3d: %s, %s device, feature level %x", description,
          gpu_device.software ? "WARP (software)" : "hardware", gpu_device.feature_level);
  if (factory && gpu_device.window) {
    gpu_device.swap_chain = create_flip_swap_chain(factory, gpu_device.window);
    if (!gpu_device.swap_chain) gpu_device.swap_chain = create_classic_swap_chain(factory, gpu_device.window);
    // Full screen and Alt+Enter are the window's own business.
    if (gpu_device.swap_chain)
      factory->MakeWindowAssociation(gpu_device.window, DXGI_MWA_NO_WINDOW_CHANGES | DXGI_MWA_NO_ALT_ENTER);
  }
  // These were needed for the setup alone; the swap chain holds its own references to what it
  // uses.
  gpu_com_release(factory);
  gpu_com_release(adapter);
  gpu_com_release(dxgi);
  if (gpu_device.swap_chain) return true;
  gpu_log("d3d: no swap chain");
  return false;
}

// The head of the shader text (everything before the first entry's section) and an entry's
// section, by the "// ---- <entry>" line that starts it.
constexpr const char kSectionMark[] = "\n// ---- ";

struct ShaderText {
  const char* start;
  size_t size;
};

// Returns a view into kGpuShaderSource that starts at the mark's line break and ends before the
// next mark or at the end of the text. An unknown entry gives a null start.
ShaderText shader_section(const char* entry) {
  const char* text = kGpuShaderSource;
  const size_t entry_len = strlen(entry);
  for (const char* at = strstr(text, kSectionMark); at; at = strstr(at + 1, kSectionMark)) {
    const char* name = at + sizeof kSectionMark - 1;
    // The name must be followed by the end of the line or of the text. Without this test a name
    // that is the beginning of another would match the longer one's section, as "ps_s" would match
    // "ps_shade".
    if (strncmp(name, entry, entry_len) != 0 || (name[entry_len] != '\n' && name[entry_len] != '\0')) continue;
    const char* end = strstr(name, kSectionMark);
    return {at, end ? static_cast<size_t>(end - at) : strlen(at)};
  }
  return {nullptr, 0};
}

size_t shader_head_size() {
  const char* first = strstr(kGpuShaderSource, kSectionMark);
  return first ? static_cast<size_t>(first - kGpuShaderSource) : 0;
}

// Compiles one entry point; logs the compiler's message on failure.
ID3DBlob* compile_shader(const char* entry, const char* target) {
  // Looked up once, at the first call. If the function is not found, each compile takes the
  // failure path below and logs plain "failed".
  static pD3DCompile compile = system_function<pD3DCompile>(L"d3dcompiler_47.dll", "D3DCompile");
  ShaderText section = shader_section(entry);
  ID3DBlob* code = nullptr;
  ID3DBlob* errors = nullptr;
  if (compile && section.start) {
    // The entry's text is the shared head plus its own section. shader_section keeps the leading
    // line break, so the two parts never run together on one line.
    std::string text(kGpuShaderSource, shader_head_size());
    text.append(section.start, section.size);
    HRESULT hr = compile(text.data(), text.size(), nullptr, nullptr, nullptr, entry, target,
                         D3DCOMPILE_OPTIMIZATION_LEVEL3, 0, &code, &errors);
    // After this, a null code is the one sign of failure, whether the compiler refused the text or
    // was never called.
    if (FAILED(hr)) gpu_com_release(code);
  }
  if (!code) {
    char message[1024] = "failed";
    if (errors && errors->GetBufferSize() > 0) {
      size_t n = errors->GetBufferSize();
      // Leaves room for the terminator: at most 1023 bytes are copied, and gpu_log's 1200-byte
      // line holds them together with the prefix.
      if (n > sizeof message - 1) n = sizeof message - 1;
      memcpy(message, errors->GetBufferPointer(), n);
      message[n] = '\0';
      n = strlen(message);
      while (n > 0 && (message[n - 1] == '\n' || message[n - 1] == '\r' || message[n - 1] == ' ')) message[--n] = '\0';
      if (n == 0) strcpy(message, "failed");
    }
    gpu_log("d3d: shader %s: %s", entry, message);
  }
  gpu_com_release(errors);
  return code;
}

// Returns false just for a missing vertex shader. A pixel shader that does not compile leaves its
// slot null, and essentials_ready decides later whether that slot matters.
bool create_shaders() {
  ID3DBlob* vs = compile_shader("vs", "vs_4_0");
  if (!vs) return false;
  // Mirrors GpuVertex and the shader's VsIn: position at byte 0, texture coordinates at 8, four
  // parameters at 16.
  const D3D11_INPUT_ELEMENT_DESC layout[] = {
      {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 8, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"TEXCOORD", 1, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0},
  };
  gpu_device.device->CreateVertexShader(vs->GetBufferPointer(), vs->GetBufferSize(), nullptr, &gpu_device.vs);
  // The layout is checked against the vertex shader's input signature, so it needs the compiled
  // code and must be made before vs is released.
  gpu_device.device->CreateInputLayout(layout, ARRAYSIZE(layout), vs->GetBufferPointer(), vs->GetBufferSize(),
                                       &gpu_device.layout);
  vs->Release();
  for (uint32_t i = 0; i < kGpuPixelShaderCount; ++i) {
    ID3DBlob* ps = compile_shader(kGpuPixelShaderNames[i], "ps_4_0");
    if (!ps) continue;
    gpu_device.device->CreatePixelShader(ps->GetBufferPointer(), ps->GetBufferSize(), nullptr, &gpu_device.ps[i]);
    ps->Release();
  }
  return true;
}

void create_states() {
  ID3D11Device* d = gpu_device.device;
  D3D11_BUFFER_DESC vb{};
  vb.ByteWidth = kVertexBufferBytes;
  // Dynamic with CPU write access lets the vertices be mapped and rewritten often. The constants
  // below are a default buffer without CPU access, so they cannot be mapped and are changed with
  // UpdateSubresource.
  vb.Usage = D3D11_USAGE_DYNAMIC;
  vb.BindFlags = D3D11_BIND_VERTEX_BUFFER;
  vb.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
  d->CreateBuffer(&vb, nullptr, &gpu_device.vertices);

  D3D11_BUFFER_DESC cb{};
  cb.ByteWidth = sizeof(GpuConstants);
  cb.Usage = D3D11_USAGE_DEFAULT;
  cb.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
  d->CreateBuffer(&cb, nullptr, &gpu_device.constants);

  D3D11_BLEND_DESC opaque{};
  opaque.RenderTarget[0].BlendEnable = FALSE;
  opaque.RenderTarget[0].SrcBlend = D3D11_BLEND_ONE;
  opaque.RenderTarget[0].DestBlend = D3D11_BLEND_ZERO;
  opaque.RenderTarget[0].BlendOp = D3D11_BLEND_OP_ADD;
  opaque.RenderTarget[0].SrcBlendAlpha = D3D11_BLEND_ONE;
  opaque.RenderTarget[0].DestBlendAlpha = D3D11_BLEND_ZERO;
  opaque.RenderTarget[0].BlendOpAlpha = D3D11_BLEND_OP_ADD;
  opaque.RenderTarget[0].RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
  d->CreateBlendState(&opaque, &gpu_device.blend[kGpuBlendOpaque]);

  // Starts from the opaque description to keep its add operations and full write mask. The colour
  // result is source + destination x (1 - source alpha): 0.25 with alpha 0.5 over 0.8 gives 0.25 +
  // 0.4 = 0.65. A shader result of 0 with alpha 0 leaves the destination as it was.
  D3D11_BLEND_DESC premultiplied = opaque;
  premultiplied.RenderTarget[0].BlendEnable = TRUE;
  premultiplied.RenderTarget[0].SrcBlend = D3D11_BLEND_ONE;
  premultiplied.RenderTarget[0].DestBlend = D3D11_BLEND_INV_SRC_ALPHA;
  premultiplied.RenderTarget[0].SrcBlendAlpha = D3D11_BLEND_ZERO;  // the destination's alpha stays
  premultiplied.RenderTarget[0].DestBlendAlpha = D3D11_BLEND_ONE;
  d->CreateBlendState(&premultiplied, &gpu_device.blend[kGpuBlendPremultiplied]);

  D3D11_RASTERIZER_DESC rs{};
  rs.FillMode = D3D11_FILL_SOLID;
  // Triangles are drawn whichever way they wind, so vertex order carries no meaning.
  rs.CullMode = D3D11_CULL_NONE;
  rs.FrontCounterClockwise = FALSE;
  rs.DepthClipEnable = FALSE;
  // With the scissor test on, a scissor rectangle must be set before drawing; Direct3D's initial
  // one is empty and lets no pixel through.
  rs.ScissorEnable = TRUE;
  d->CreateRasterizerState(&rs, &gpu_device.rasterizer);

  for (uint32_t i = 0; i < 2; ++i) {
    D3D11_SAMPLER_DESC s{};
    s.Filter = i == kGpuSamplerPoint ? D3D11_FILTER_MIN_MAG_MIP_POINT : D3D11_FILTER_MIN_MAG_MIP_LINEAR;
    // Coordinates outside 0 to 1 stick to the edge texel. ps_tex, which repeats its texture,
    // therefore wraps the coordinate itself.
    s.AddressU = s.AddressV = s.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    s.MaxAnisotropy = 1;
    s.ComparisonFunc = D3D11_COMPARISON_NEVER;
    s.MinLOD = 0.0f;
    s.MaxLOD = FLT_MAX;
    d->CreateSamplerState(&s, &gpu_device.samplers[i]);
  }
}

// The shaders the presenter cannot do without; those of the Enhanced 3D renderer may be missing
// when this system's compiler cannot build them (their draws then draw nothing).
bool essentials_ready() {
  const GpuDevice& g = gpu_device;
  // The one check on the create calls of create_shaders and create_states. An object added there
  // that drawing cannot do without has to be listed here too.
  bool ok = g.vs && g.layout && g.vertices && g.constants && g.blend[0] && g.blend[1] && g.rasterizer &&
            g.samplers[0] && g.samplers[1];
  for (GpuPixelShader s : {kGpuPsSoft, kGpuPsRgba, kGpuPsCrt, kGpuPsYuv}) ok = ok && g.ps[s];
  return ok;
}

}  // namespace

void gpu_set_log_sink(GpuLogSink sink) { g_log_sink = sink; }
const char* gpu_log_tag() { return "d3d"; }

void gpu_log(const char* format, ...) {
  char line[1200];
  va_list args;
  va_start(args, format);
  // Longer text is cut to 1199 characters and still terminated.
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (g_log_sink) {
    // The sink gets the line without a line break, in a buffer that is gone once gpu_log returns;
    // a sink that keeps the text has to copy it.
    g_log_sink(line);
  } else {
    fprintf(stderr, "%s\n", line);
  }
}

// Needs a swap chain and a null target, as the old pointer is overwritten without a release.
// gpu_start and gpu_resize both see to that.
bool gpu_back_buffer_view_create() {
  ID3D11Texture2D* back = nullptr;
  if (FAILED(gpu_device.swap_chain->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&back))))
    return false;
  D3D11_TEXTURE2D_DESC desc{};
  back->GetDesc(&desc);
  HRESULT hr = gpu_device.device->CreateRenderTargetView(back, nullptr, &gpu_device.target);
  // The view keeps the texture alive. Holding a further reference here would make a later
  // ResizeBuffers fail.
  back->Release();
  if (FAILED(hr)) {
    gpu_device.target = nullptr;
    return false;
  }
  // The size comes from the buffer itself, so it is right even when the chain was made with 0 x 0
  // and DXGI chose.
  gpu_device.width = static_cast<int32_t>(desc.Width);
  gpu_device.height = static_cast<int32_t>(desc.Height);
  return true;
}

bool gpu_start(void* native_window) {
  // Comes before the window is stored, because gpu_release clears the whole state, window
  // included.
  gpu_release();
  gpu_device.window = static_cast<HWND>(native_window);
  bool ok = create_device() && create_swap_chain() && gpu_back_buffer_view_create() && create_shaders();
  if (ok) {
    create_states();
    ok = essentials_ready();
    if (!ok) gpu_log("d3d: renderer setup failed");
  }
  if (!ok) {
    gpu_release();
    return false;
  }
  // Set last: gpu_resize and gpu_back_buffer_size take it to mean that setup is complete.
  gpu_device.started = true;
  return true;
}

// May be called at any stage and more than once, since gpu_com_release passes over null pointers.
// Textures go first, while the device and context still exist, and those two go last.
void gpu_release() {
  GpuDevice& g = gpu_device;
  gpu_textures_release_all();
  if (g.context) {
    // Bound objects are also referenced by the context. Unbinding them lets the releases below
    // drop the last references.
    g.context->ClearState();
    g.context->Flush();
  }
  for (ID3D11SamplerState*& s : g.samplers) gpu_com_release(s);
  gpu_com_release(g.rasterizer);
  for (ID3D11BlendState*& b : g.blend) gpu_com_release(b);
  gpu_com_release(g.constants);
  gpu_com_release(g.vertices);
  for (ID3D11PixelShader*& p : g.ps) gpu_com_release(p);
  gpu_com_release(g.layout);
  gpu_com_release(g.vs);
  gpu_com_release(g.target);
  gpu_com_release(g.swap_chain);
  gpu_com_release(g.context);
  gpu_com_release(g.device);
  // Also clears what has no reference to release: window, sizes, feature level and the started
  // flag.
  g = GpuDevice{};
}

void gpu_back_buffer_size(int32_t* width, int32_t* height) {
  *width = gpu_device.started ? gpu_device.width : 0;
  *height = gpu_device.started ? gpu_device.height : 0;
}

// Reads the window afresh, so it can differ from gpu_back_buffer_size until gpu_resize has run.
// Without a window it gives 0 x 0.
void gpu_window_client_size(int32_t* width, int32_t* height) { client_size(gpu_device.window, width, height); }

bool gpu_resize(int32_t width, int32_t height) {
  GpuDevice& g = gpu_device;
  // A minimized window has a client size of 0 x 0; it is turned away here before anything changes,
  // so the current target stays usable.
  if (!g.started || width <= 0 || height <= 0) return false;
  // ResizeBuffers fails while anything still refers to a back buffer, so the view is first unbound
  // from the context and then released.
  g.context->OMSetRenderTargets(0, nullptr, nullptr);
  gpu_com_release(g.target);
  // A count of 0 and an unknown format keep the chain's own. If this call fails, target stays
  // null.
  if (FAILED(g.swap_chain->ResizeBuffers(0, static_cast<UINT>(width), static_cast<UINT>(height),
                                         DXGI_FORMAT_UNKNOWN, 0)))
    return false;
  return gpu_back_buffer_view_create();
}
