// aurvoxagc: the Aurvox AGC as a GStreamer audio filter. Mono S16LE at 8000
// or 16000 Hz, or 32000 or 48000 Hz in full band, in, the same out; buffers of any size; every parameter of the
// engine a property in the user's units (from the front-end catalogue).
#pragma once

#include <gst/gst.h>

G_BEGIN_DECLS

#define GST_TYPE_AURVOX_AGC (gst_aurvox_agc_get_type())

GType gst_aurvox_agc_get_type(void);

// Registers the element "aurvoxagc" with the plugin, or with the application
// itself when plugin is NULL (a program or test that links the element in).
gboolean gst_aurvox_agc_register(GstPlugin *plugin);

G_END_DECLS
