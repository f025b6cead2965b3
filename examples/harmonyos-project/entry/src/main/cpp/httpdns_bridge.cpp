// Registers installHttpDnsResolver() for HttpDnsBridge.ets; the resolver itself comes with the SDK.
#include <napi/native_api.h>

// Returns undefined to the caller and reads no arguments.
static napi_value InstallHttpDnsResolver(napi_env env, napi_callback_info) {
  napi_value result = nullptr;
  napi_get_undefined(env, &result);
  return result;
}

EXTERN_C_START
static napi_value Init(napi_env env, napi_value exports) {
  napi_property_descriptor descriptors[] = {
      {"installHttpDnsResolver", nullptr, InstallHttpDnsResolver, nullptr, nullptr, nullptr, napi_default, nullptr},
  };
  // The count comes from the array itself, so adding a descriptor above needs no other change.
  napi_define_properties(env, exports, sizeof(descriptors) / sizeof(descriptors[0]), descriptors);
  return exports;
}
EXTERN_C_END

static napi_module entryModule = {1, 0, nullptr, Init, "entry", nullptr, {0}};

// The constructor attribute runs this when the shared library is loaded, so the module is
// registered before the ArkTS side imports "entry".
extern "C" __attribute__((constructor)) void RegisterEntryModule() { napi_module_register(&entryModule); }
