// The names under which the tests build the portable forms of the sub-band
// analysis and the kernels it calls (x86-64 only: *_portable.cpp include the
// library's sources after this header, so that every definition and every
// call among them takes the portable_ name). Include it first, before any
// header of the library.
#pragma once

#define AGC_GetFreqVadAndNoise portable_GetFreqVadAndNoise
#define AGC_GetFFTAmplitude portable_GetFFTAmplitude
#define AGC_GetXcorrCoe portable_GetXcorrCoe
#define AGC_GetAlpha_c portable_GetAlpha_c
#define AGC_GetAlpha portable_GetAlpha
#define AGC_GetSumInt8 portable_GetSumInt8
#define AGC_GetSumINT16 portable_GetSumINT16
#define AGC_GetMinINT16 portable_GetMinINT16
#define AGC_GetMaxINT16 portable_GetMaxINT16
#define AGC_GetMaxINT32 portable_GetMaxINT32
#define AGC_GetMeanINT16 portable_GetMeanINT16
#define AGC_SlideSmooth portable_SlideSmooth

#include "aurvox_agc_dsp.h"
