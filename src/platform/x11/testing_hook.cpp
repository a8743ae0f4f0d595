/*
 * Shows a test the back buffer's pixels, size and palette pixel values under the paint lock, so
 * nothing is painted or repainted while it looks.
 */
#include "testing_hook.h"

#include "service.h"

#include <mutex>

void X11Graph::Testing::WhilePaintingHeld(const std::function<void(const Held&)>& look)
{
    Service& service = TheService();
    // NOLINTBEGIN(bugprone-unchecked-optional-access): made before Init gives true
    std::lock_guard lock(*service.paint_lock);
    look({service.back_buffer->Pixels(), service.width, service.depth, service.pixel_of_colour});
    // NOLINTEND(bugprone-unchecked-optional-access)
}
