// What every part of the fit returns: the search, the eigensolver, the objectives, the starts,
// the solver and the whole fit.
#pragma once

// done; non_finite where a distance or a figure overflows to Inf or NaN (what was written then
// means nothing); no_memory where the scratch cannot be had (nothing was computed);
// interrupted where the front's pause asked to stop (fit_memory.h): the work stopped at a pause
// point and its scratch is freed, and nothing computed means anything.
enum class fit_status { done, non_finite, no_memory, interrupted };
