// The header AURVOX_FORM_HEADER (src/arch/map.h) names for a stage's
// portable form: that form is in the stage's own portable header, so there
// is nothing more to include.
#pragma once
