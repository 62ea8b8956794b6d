#pragma once

#include <glib-object.h>

#include <memory>

namespace quorvel::gtk {

struct GObjectUnref {
    void operator()(gpointer object) const
    {
        if (object)
            g_object_unref(object);
    }
};

// Owns one reference to a GObject.
template<typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes an extra reference to `object` and owns it.
template<typename T>
GObjectPtr<T> retained(T* object)
{
    return GObjectPtr<T>(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

struct GFreeDeleter {
    void operator()(gpointer memory) const { g_free(memory); }
};

using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

}
