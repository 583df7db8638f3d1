// The evaluation's results as Markdown tables, CSV and sweep plots.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "evaluate.h"
#include "levels.h"

namespace aurvox::evaluate {

namespace {

// Formats one double with a printf pattern, so f must hold exactly one floating-point conversion.
// Output stops at 63 characters, the buffer less its terminator; names and titles of unknown
// length are therefore joined outside this call, and longer pieces are built from several calls.
std::string fmt(const char *f, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}

// A level at or below the silence floor becomes a dash in the Markdown tables. The CSV writers
// bypass this and print the number, which keeps their columns numeric.
std::string level(double v) { return v <= frontend::kSilenceDbfs ? "-" : fmt("%.1f", v); }

}  // namespace

// Builds two tables and a closing verdict: one row per input level first, then one row per figure,
// both with the rates side by side. The rows take their labels from the first rate, so each rate
// must list the same levels, noises and steps in the same order.
std::string markdown(const Result &r, const std::string &title) {
    std::string s = "### " + title + "\n\n";
    // The header and the rule under it grow together, since Markdown needs the same number of
    // cells in both. Two rates give 1 + 2 * 3 + 1 = 8 columns.
    std::string head = "| input, dBFS |", rule = "|---|";
    for (const RateResult &rr : r.rates) {
        // Integer division drops the fraction: 16000 becomes "16 kHz", 44100 becomes "44 kHz". The
        // second table prints the rate in full hertz.
        const std::string k = std::to_string(rr.rate / 1000) + " kHz";
        head += " out " + k + " | peak " + k + " | clipped " + k + " |";
        rule += "---|---|---|";
    }
    s += head + " input clipped |\n" + rule + "---|\n";
    const size_t n_levels = r.rates.empty() ? 0 : r.rates[0].levels.size();
    for (size_t i = 0; i < n_levels; ++i) {
        s += "| " + fmt("%.0f", r.rates[0].levels[i].in_dbfs) + " |";
        for (const RateResult &rr : r.rates) {
            const LevelRow &row = rr.levels[i];
            s += " " + level(row.out_dbfs) + " | " + level(row.peak_dbfs) + " | " + std::to_string(row.clipped) + " |";
        }
        // Input clipping gets a single closing column, read from the first rate, whereas the
        // output columns repeat for each rate.
        s += " " + std::to_string(r.rates.empty() ? 0 : r.rates[0].levels[i].in_clipped) + " |\n";
    }
    // The leading newline leaves a blank line after the last row, which ends the first table;
    // without it these lines would continue that table.
    s += "\n| figure |";
    std::string rule2 = "|---|";
    for (const RateResult &rr : r.rates) {
        s += " " + std::to_string(rr.rate) + " Hz |";
        rule2 += "---|";
    }
    s += "\n" + rule2 + "\n";
    // Appends one line straight to s through the reference capture, calling f once per rate. With
    // no rates the line holds only its name.
    const auto row = [&](const std::string &name, const std::function<std::string(const RateResult &)> &f) {
        s += "| " + name + " |";
        for (const RateResult &rr : r.rates) s += " " + f(rr) + " |";
        s += "\n";
    };
    row("spread of the output level, input -40 .. -10 dBFS", [](auto &rr) { return fmt("%.1f dB", rr.spread); });
    row("spread, input -40 .. -20 dBFS", [](auto &rr) { return fmt("%.1f dB", rr.spread_low); });
    row("highest peak (level and step streams)", [](auto &rr) { return fmt("%.1f dBFS", rr.peak_dbfs); });
    row("clipped output samples (level and step streams)", [](auto &rr) { return std::to_string(rr.clipped); });
    for (size_t i = 0; i < 4; ++i) {
        // Exactly four noise rows are read, so noise must hold at least four entries. Without
        // rates a default NoiseRow supplies the label; the conditional yields a temporary, which
        // the reference keeps alive for the loop body.
        const NoiseRow &n0 = r.rates.empty() ? NoiseRow{} : r.rates[0].noise[i];
        row("noise held below speech: " + n0.noise + fmt(", %.0f dB SNR", n0.snr_db), [i](auto &rr) {
            const NoiseRow &n = rr.noise[i];
            // The gains carry an explicit sign: 1.5 prints as "+1.5", which sets a boost apart
            // from a cut.
            return fmt("%.1f dB", n.hold) + fmt(" (speech %+.1f,", n.speech_gain) + fmt(" pause %+.1f;", n.pause_gain) +
                   fmt(" long pause %+.1f)", n.long_pause_gain);
        });
    }
    const size_t n_steps = r.rates.empty() ? 0 : r.rates[0].steps.size();
    for (size_t i = 0; i < n_steps; ++i) {
        row("settling, " + (r.rates.empty() ? std::string() : r.rates[0].steps[i].step) + " dBFS", [i](auto &rr) {
            return fmt("%.1f s", rr.steps[i].settle_s) + fmt(" (gain %+.1f dB)", rr.steps[i].gain_db);
        });
    }
    // The limits in this sentence are plain text, while the verdict comes from goals_verdict. A
    // changed limit has to be edited in both places.
    s += "\nGoals of a steady setting (spread <= 2.0 dB, 0 clipped, peaks <= -1 dBFS, noise held >= 5 dB): " +
         goals_verdict(r) + ".\n";
    return s;
}

// One line per rate and level, so in_clipped repeats for each rate here instead of having one
// shared column.
std::string csv_levels(const Result &r) {
    std::string s = "rate,in_dbfs,out_dbfs,peak_dbfs,clipped,in_clipped\n";
    for (const RateResult &rr : r.rates) {
        for (const LevelRow &row : rr.levels) {
            s += std::to_string(rr.rate) + fmt(",%.0f", row.in_dbfs) + fmt(",%.2f", row.out_dbfs) +
                 fmt(",%.2f", row.peak_dbfs) + "," + std::to_string(row.clipped) + "," +
                 std::to_string(row.in_clipped) + "\n";
        }
    }
    return s;
}

std::string csv_noise(const Result &r) {
    std::string s = "rate,noise,snr_db,speech_gain_db,pause_gain_db,hold_db,long_pause_gain_db,long_hold_db\n";
    for (const RateResult &rr : r.rates) {
        for (const NoiseRow &row : rr.noise) {
            // The noise name is written without quoting, so it must not contain a comma, or the
            // fields after it would shift.
            s += std::to_string(rr.rate) + "," + row.noise + fmt(",%.0f", row.snr_db) + fmt(",%.2f", row.speech_gain) +
                 fmt(",%.2f", row.pause_gain) + fmt(",%.2f", row.hold) + fmt(",%.2f", row.long_pause_gain) +
                 fmt(",%.2f", row.long_hold) + "\n";
        }
    }
    return s;
}

std::string csv_steps(const Result &r) {
    std::string s = "rate,step,settle_s,gain_db\n";
    for (const RateResult &rr : r.rates) {
        for (const StepRow &row : rr.steps) {
            s += std::to_string(rr.rate) + "," + row.step + fmt(",%.2f", row.settle_s) + fmt(",%.2f", row.gain_db) + "\n";
        }
    }
    return s;
}

std::string csv_summary(const Result &r) {
    std::string s =
        "rate,spread_db,spread_low_db,peak_dbfs,clipped,hold_min_db,long_hold_min_db,settle_up_s,settle_down_s\n";
    for (const RateResult &rr : r.rates) {
        s += std::to_string(rr.rate) + fmt(",%.2f", rr.spread) + fmt(",%.2f", rr.spread_low) +
             fmt(",%.2f", rr.peak_dbfs) + "," + std::to_string(rr.clipped) + fmt(",%.2f", rr.hold_min) +
             fmt(",%.2f", rr.long_hold_min) +
             fmt(",%.2f", rr.steps[1].settle_s) + fmt(",%.2f", rr.steps[2].settle_s) + "\n";
    }
    return s;
}

std::string sweep_markdown(const std::string &name, const std::vector<SweepRow> &rows) {
    std::string s = "| " + name + " |";
    std::string rule = "|---|";
    // Returns a header with only the parameter column, before rows[0] is read below.
    if (rows.empty()) return s + "\n" + rule + "\n";
    for (const RateResult &rr : rows[0].result.rates) {
        // k carries its own leading space and closing bar, so each heading plus k makes one
        // complete cell, such as " spread 16 kHz |".
        const std::string k = " " + std::to_string(rr.rate / 1000) + " kHz |";
        s += " out at -30" + k + " spread" + k + " peak" + k + " clipped" + k + " noise held" + k + " in a long pause" + k +
             " settling after -10 to -40" + k;
        rule += "---|---|---|---|---|---|---|";
    }
    s += "\n" + rule + "\n";
    for (const SweepRow &row : rows) {
        s += "| " + row.value + " |";
        for (const RateResult &rr : row.result.rates) {
            // Index 2 must be the -30 dBFS level and steps[2] the fall from -10 to -40, as the
            // headings promise; neither is checked here.
            s += " " + level(rr.levels[2].out_dbfs) + " | " + fmt("%.1f", rr.spread) + " | " + level(rr.peak_dbfs) + " | " +
                 std::to_string(rr.clipped) + " | " + fmt("%.1f", rr.hold_min) + " | " + fmt("%.1f", rr.long_hold_min) +
                 " | " + fmt("%.1f s", rr.steps[2].settle_s) +
                 " |";
        }
        s += "\n";
    }
    return s;
}

// Holds the same figures as sweep_markdown, but with one line per value and rate. An empty sweep
// gives just the header.
std::string sweep_csv(const std::string &name, const std::vector<SweepRow> &rows) {
    std::string s = "parameter,value,rate,out_at_minus30_dbfs,spread_db,peak_dbfs,clipped,hold_min_db,long_hold_min_db,"
        "settle_down_s\n";
    for (const SweepRow &row : rows) {
        for (const RateResult &rr : row.result.rates) {
            s += name + "," + row.value + "," + std::to_string(rr.rate) + fmt(",%.2f", rr.levels[2].out_dbfs) +
                 fmt(",%.2f", rr.spread) + fmt(",%.2f", rr.peak_dbfs) + "," + std::to_string(rr.clipped) +
                 fmt(",%.2f", rr.hold_min) + fmt(",%.2f", rr.long_hold_min) + fmt(",%.2f", rr.steps[2].settle_s) + "\n";
        }
    }
    return s;
}

std::string sweep_svg(const std::string &name, const std::vector<SweepRow> &rows) {
    // Three panels side by side: the output level of a -30 dBFS talker, the
    // spread, and the noise held below speech; a line per rate, the value on
    // the x axis.
    struct Panel {
        const char *title;
        // A plain function pointer, so the lambdas in the table below cannot capture anything.
        double (*get)(const RateResult &);
    };
    const Panel panels[] = {
        {"output level, -30 dBFS talker", [](const RateResult &rr) { return rr.levels[2].out_dbfs; }},
        {"spread over -40 .. -10 dBFS, dB", [](const RateResult &rr) { return rr.spread; }},
        {"noise held below speech, dB", [](const RateResult &rr) { return rr.hold_min; }},
    };
    constexpr double pw = 220, ph = 160, pl = 45, gap = 25, pt = 40, pb = 40;
    // The width is 3 * 265 + 2 * 25 + 10 = 855. The panels start at 45, 335 and 625, so the last
    // one ends at 845 and leaves a margin of 10. The 3 must follow the number of panels.
    constexpr double W = 3 * (pl + pw) + 2 * gap + 10, H = pt + ph + pb;
    std::vector<double> xs;
    for (const SweepRow &row : rows) {
        // Switch settings are placed at 0 and 1. Other values go through atof, which reads a
        // leading number and gives 0 for text without one.
        xs.push_back(row.value == "off" ? 0 : row.value == "on" ? 1 : std::atof(row.value.c_str()));
    }
    double x0 = 1e9, x1 = -1e9;
    for (double x : xs) x0 = std::min(x0, x), x1 = std::max(x1, x);
    // With a single value, or all values equal, the range would be zero and X would divide by it.
    // Widening it by 1 puts such points on the left edge.
    if (x1 <= x0) x1 = x0 + 1;
    const char *colours[] = {"#1f77b4", "#d62728"};
    std::string s = fmt("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\"", W) + fmt(" height=\"%.0f\"", H) +
                    " font-family=\"sans-serif\" font-size=\"11\">\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    const size_t nr = rows.empty() ? 0 : rows[0].result.rates.size();
    // Legend entries are 90 apart, at 45 and 135, and the parameter name follows at 225, so the
    // line has room for two rates. The two colours repeat from the third rate on.
    for (size_t k = 0; k < nr; ++k) {
        s += fmt("<text x=\"%.1f\" y=\"14\" fill=\"", pl + 90 * k) + colours[k % 2] + "\">" +
             std::to_string(rows[0].result.rates[k].rate) + " Hz</text>\n";
    }
    s += fmt("<text x=\"%.1f\" y=\"14\">against ", pl + 180) + name + "</text>\n";
    for (size_t pi = 0; pi < std::size(panels); ++pi) {
        const Panel &panel = panels[pi];
        const double left = pl + pi * (pw + gap + pl);
        double y0 = 1e9, y1 = -1e9;
        for (const SweepRow &row : rows) {
            for (const RateResult &rr : row.result.rates) {
                y0 = std::min(y0, panel.get(rr));
                y1 = std::max(y1, panel.get(rr));
            }
        }
        // Rounding outwards leaves at least half a unit above and below the curves, and so a
        // nonzero height even for a flat one. Data from 2.3 to 4.1 gives an axis from 1 to 5, with
        // ticks at whole numbers.
        y0 = std::floor(y0 - 0.5), y1 = std::ceil(y1 + 0.5);
        const auto X = [&](double x) { return left + (x - x0) / (x1 - x0) * pw; };
        // SVG counts y downwards, so the scale is flipped: y1 lands at the top edge, 40, and y0 at
        // the bottom, 200.
        const auto Y = [&](double y) { return pt + (y1 - y) / (y1 - y0) * ph; };
        s += fmt("<rect x=\"%.1f\"", left) + fmt(" y=\"%.1f\"", pt) + fmt(" width=\"%.1f\"", pw) +
             fmt(" height=\"%.1f\" fill=\"none\" stroke=\"#888\"/>\n", ph);
        s += fmt("<text x=\"%.1f\"", left) + fmt(" y=\"%.1f\">", pt - 8) + panel.title + "</text>\n";
        for (int t = 0; t <= 4; ++t) {
            const double y = y0 + (y1 - y0) * t / 4;
            // Labels end 4 units left of the frame, and their baseline is lowered by 4 to centre
            // the digits roughly on the tick.
            s += fmt("<text x=\"%.1f\"", left - 4) + fmt(" y=\"%.1f\" text-anchor=\"end\">", Y(y) + 4) + fmt("%.1f", y) +
                 "</text>\n";
        }
        for (size_t i = 0; i < rows.size(); ++i) {
            // Odd entries drop 11 units lower, so neighbouring labels alternate between two lines
            // and overlap less when values lie close together.
            s += fmt("<text x=\"%.1f\"", X(xs[i])) + fmt(" y=\"%.1f\" text-anchor=\"middle\"", pt + ph + 14 + 11 * (i % 2)) +
                 " font-size=\"9\">" + rows[i].value + "</text>\n";
        }
        for (size_t k = 0; k < nr; ++k) {
            std::string pts;
            // Points are joined in the order of rows, not sorted by x, so unsorted values make the
            // line double back. Each row needs the same rates in the same order as the first.
            for (size_t i = 0; i < rows.size(); ++i) {
                pts += fmt("%.1f,", X(xs[i])) + fmt("%.1f ", Y(panel.get(rows[i].result.rates[k])));
            }
            s += "<polyline fill=\"none\" stroke-width=\"2\" stroke=\"" + std::string(colours[k % 2]) + "\" points=\"" +
                 pts + "\"/>\n";
        }
    }
    return s + "</svg>\n";
}

}  // namespace aurvox::evaluate
