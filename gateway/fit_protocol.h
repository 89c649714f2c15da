// How the fit's plug-ins pass the solver's state to the M-file and back: the scalars of the
// state in one row, and one column per iteration run.
#pragma once

#include "metric_fit.h"

// objective, loss, step, changed, iterations, converged, best held-out figure, its iteration,
// the start's held-out figure
const int32_t FIT_SCALARS = 9;
// objective, loss, step, accepted, refreshed, held-out figure (-1: not counted)
const int32_t FIT_RECORD_ROWS = 6;
// The kind of a start the caller gave (after the default starts' kinds).
const double FIT_GIVEN_START = 2.0;

inline void write_fit_scalars(const fit_state& s, double* out)
{
    out[0] = s.objective;
    out[1] = s.loss;
    out[2] = s.step;
    out[3] = s.changed ? 1.0 : 0.0;
    out[4] = s.iterations;
    out[5] = s.converged ? 1.0 : 0.0;
    out[6] = s.best_held_out;
    out[7] = s.best_iteration;
    out[8] = s.start_held_out;
}

// The M-file passes back what write_fit_scalars gave; a count out of range starts at 0.
inline void read_fit_scalars(const double* in, fit_state& s)
{
    s.objective = in[0];
    s.loss = in[1];
    s.step = in[2];
    s.changed = in[3] != 0.0;
    s.iterations = in[4] >= 0 && in[4] <= 2147483647.0 ? static_cast<int32_t>(in[4]) : 0;
    s.converged = in[5] != 0.0;
    s.best_held_out = in[6] >= 0 ? in[6] : -1.0;
    s.best_iteration = in[7] >= 0 && in[7] <= 2147483647.0 ? static_cast<int32_t>(in[7]) : 0;
    s.start_held_out = in[8] >= 0 ? in[8] : -1.0;
}

inline void write_fit_records(const fit_record* records, int32_t count, double* out)
{
    for (int32_t i = 0; i < count; ++i, out += FIT_RECORD_ROWS) {
        out[0] = records[i].objective;
        out[1] = records[i].loss;
        out[2] = records[i].step;
        out[3] = records[i].accepted ? 1.0 : 0.0;
        out[4] = records[i].refreshed ? 1.0 : 0.0;
        out[5] = records[i].held_out;
    }
}
