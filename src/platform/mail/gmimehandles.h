#pragma once

#include <memory>

// GLib names a struct member "signals", which Qt's keyword macro would turn into "public".
#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")

// Ownership of GLib and GMime objects: a reference held by a handle is dropped with it, and a string GLib
// hands over is freed with it.

namespace cf::gmime {

struct ObjectUnref {
    void operator()(gpointer object) const {
        if (object) {
            g_object_unref(object);
        }
    }
};
template <typename T>
using Ref = std::unique_ptr<T, ObjectUnref>;

struct Free {
    void operator()(gpointer memory) const { g_free(memory); }
};
using String = std::unique_ptr<char, Free>;

struct FormatOptionsFree {
    void operator()(GMimeFormatOptions* options) const { g_mime_format_options_free(options); }
};
using FormatOptions = std::unique_ptr<GMimeFormatOptions, FormatOptionsFree>;

struct ParserOptionsFree {
    void operator()(GMimeParserOptions* options) const { g_mime_parser_options_free(options); }
};
using ParserOptions = std::unique_ptr<GMimeParserOptions, ParserOptionsFree>;

// GMime wants its tables set up once per process before any other call.
void ensureInitialised();

} // namespace cf::gmime
