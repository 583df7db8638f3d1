// The GStreamer plugin "aurvox": one element, aurvoxagc.

#include "aurvoxagc.h"

#ifndef PACKAGE
// GST_PLUGIN_DEFINE uses PACKAGE as the plugin's source name, so it must be defined first; a value
// from the build wins.
#define PACKAGE "aurvox"
#endif

static gboolean plugin_init(GstPlugin *plugin) { return gst_aurvox_agc_register(plugin); }

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, aurvox, "Aurvox fixed-point speech AGC", plugin_init,
                  AURVOX_VERSION, "Proprietary", "Aurvox AGC", "https://aurvox.invalid/")
