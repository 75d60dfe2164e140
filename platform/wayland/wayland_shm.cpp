// SPDX-License-Identifier: MIT
// The wl_shm buffers of wayland_shm.h: memfd memory mapped here and shared with the compositor.
#include "platform/wayland/wayland_shm.h"

#include <sys/mman.h>
#include <unistd.h>

// One wl_buffer with its own mapping. The buffer listener's data points at this record, so a
// release can find it whether or not a ring still owns it.
struct WaylandShmBuffer {
    wl_buffer* buffer = nullptr;
    void* memory = nullptr;
    size_t bytes = 0;
    ShmFrame* frame = nullptr;  // the ring's frame; null once given up
};

namespace {

void WaylandShmBufferFree(WaylandShmBuffer* buffer) {
    wl_buffer_destroy(buffer->buffer);  // the compositor keeps what it has shown
    munmap(buffer->memory, buffer->bytes);
    delete buffer;
}

// The compositor has stopped reading the memory. A buffer still in a ring just becomes free for a
// later frame; one dropped while busy has no owner left, so it is freed here.
void WaylandShmRelease(void* data, wl_buffer*) {
    auto* buffer = static_cast<WaylandShmBuffer*>(data);
    if (buffer->frame) {
        buffer->frame->busy = false;
    } else {
        WaylandShmBufferFree(buffer);  // given up while the compositor held it
    }
}
const wl_buffer_listener kShmBufferListener = {WaylandShmRelease};

}  // namespace

WaylandShmBuffer* WaylandShmBufferMake(wl_shm* shm, int width, int height, wl_event_queue* queue,
                                       ShmFrame* frame) {
    // Four bytes a pixel with no row padding, matching the stride width * 4 below; 1920 x 1080
    // gives 8294400 bytes.
    const size_t bytes = size_t(width) * size_t(height) * 4;
    const int fd = memfd_create("brisvane-frame", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, off_t(bytes)) != 0) {
        if (fd >= 0) close(fd);
        return nullptr;
    }
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, int32_t(bytes));
    // The pool and the mapping keep the memory alive, so the descriptor can be closed now, and the
    // pool once the buffer is made from it.
    close(fd);
    auto* buffer = new WaylandShmBuffer;
    buffer->buffer =
        wl_shm_pool_create_buffer(pool, 0, width, height, width * 4, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    buffer->memory = memory;
    buffer->bytes = bytes;
    buffer->frame = frame;
    // Release events then come only when that queue is dispatched.
    if (queue) {
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(buffer->buffer), queue);
    }
    wl_buffer_add_listener(buffer->buffer, &kShmBufferListener, buffer);
    *frame = ShmFrame();
    // The frame starts over, not busy, pointing at the new memory.
    frame->pixels = static_cast<uint32_t*>(memory);
    return buffer;
}

wl_buffer* WaylandShmBufferGet(const WaylandShmBuffer* buffer) { return buffer->buffer; }

void WaylandShmBufferDrop(WaylandShmBuffer* buffer, bool now) {
    if (!buffer) {
        return;
    }
    // busy is read before the frame is reset, because the reset clears it. A busy buffer not freed
    // here is freed later by WaylandShmRelease, which sees a null frame.
    const bool busy = buffer->frame && buffer->frame->busy;
    if (buffer->frame) {
        *buffer->frame = ShmFrame();
        buffer->frame = nullptr;
    }
    if (now || !busy) {
        WaylandShmBufferFree(buffer);
    }
}
