// A C library loaded at its first use rather than at start: a feature that is off, or not
// used yet, then maps none of it. A table names the functions:
//
//   struct Lib {
//   #define LIB_FUNCTIONS(X) X(lib_open) X(lib_close)
//       PANELWICK_LATE_FUNCTIONS(LIB_FUNCTIONS)
//   };
//   const Lib* lib = late::load<Lib>("libexample.so.1");  // none: not installed, or a function missing
#pragma once

#include <dlfcn.h>
#include <mutex>

#define PANELWICK_LATE_MEMBER(name) decltype(&::name) name = nullptr;
#define PANELWICK_LATE_LOOKUP(name)                                        \
    name = reinterpret_cast<decltype(&::name)>(::dlsym(library, #name)); \
    all = all && name;
// One pointer member per function of the table, and bind(), which fills them all from an
// opened library and says whether every one was found.
#define PANELWICK_LATE_FUNCTIONS(table)         \
    table(PANELWICK_LATE_MEMBER)                \
    bool bind(void* library) {                 \
        bool all = true;                        \
        table(PANELWICK_LATE_LOOKUP) return all; \
    }

namespace panelwick::late {

inline void* open(const char* soname) { return ::dlopen(soname, RTLD_NOW | RTLD_LOCAL); }

// Opened once for the process and never closed: the pointers stay good for its whole life.
// `opener` gives the library's handle for dlsym, or none.
template <class Api>
const Api* load(const char* soname, void* (*opener)(const char*) = open) {
    static std::once_flag once;
    static Api api;
    static bool loaded = false;
    std::call_once(once, [soname, opener] {
        void* library = opener(soname);
        if (library) loaded = api.bind(library);
    });
    return loaded ? &api : nullptr;
}

}  // namespace panelwick::late
