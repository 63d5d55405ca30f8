// The few libuv functions the addon calls on its environment's event loop,
// declared here because the package builds against the Node-API headers
// alone. The host exports them (node.exe lists them among its exports too),
// and libuv keeps these signatures and the handle type numbers fixed across
// its major version 1. Handles are opaque: their storage is sized by
// uv_handle_size at run time, so no struct layout is assumed.
#pragma once

#include <node_api.h>

#include <cstddef>

extern "C" {

// uv_handle_type's value for idle handles.
constexpr int kUvIdle = 6;

std::size_t uv_handle_size(int type);
int uv_idle_init(uv_loop_s* loop, void* idle);
int uv_idle_start(void* idle, void (*callback)(void* idle));
int uv_idle_stop(void* idle);
void uv_unref(void* handle);
void uv_close(void* handle, void (*closed)(void* handle));
void* uv_handle_get_data(const void* handle);
void uv_handle_set_data(void* handle, void* data);

}
