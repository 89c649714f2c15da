// The problems the solver minimises: labelled points with their block table, labelled points
// by their neighbourhoods, and points with a general table of triplets. Each gives the
// objective and its gradient on its current table, a figure of an iterate on held-out data
// (lower is better), and, for the labelled points, the refresh of the impostors (the
// neighbours) under the current M.
#pragma once

#include <cstdint>

#include "fit_status.h"
#include "neighbour_tables.h"

class fit_problem {
public:
    virtual ~fit_problem() = default;
    int32_t d = 0;
    // f, its hinge part L and (G not null) its gradient G at M.
    [[nodiscard]] virtual fit_status objective(const double* M, double* G, double* L, double* f) = 0;
    [[nodiscard]] virtual bool holds_out() const = 0;
    [[nodiscard]] virtual fit_status held_out_figure(const double* M, double* figure) = 0;
    [[nodiscard]] virtual bool refreshes() const = 0;
    [[nodiscard]] virtual fit_status refresh(const double* M) = 0;
    // The mean distance from a point to a target under M (that of the triplets' pull: f - L,
    // times IMPOSTORS_PER_TARGET), which a principal start is scaled by; non_finite where f is
    // not finite.
    [[nodiscard]] virtual fit_status mean_target_distance(const double* M, double* mean);
};

// Labelled points Z with their targets and block table T, whose impostors the refresh finds
// under the current M; held out (may be null): points whose figure is the count the 3-NN vote
// of Z misclassifies.
class labelled_fit final : public fit_problem {
public:
    labelled_fit(const labelled_points& Z, const double* targets, double* T, const held_out_points* held)
        : Z_(Z), targets_(targets), T_(T), held_(held)
    {
        d = Z.d;
    }
    fit_status objective(const double* M, double* G, double* L, double* f) override;
    bool holds_out() const override { return held_ != nullptr; }
    fit_status held_out_figure(const double* M, double* figure) override;
    bool refreshes() const override { return true; }
    fit_status refresh(const double* M) override;

private:
    labelled_points Z_;
    const double* targets_;
    double* T_;
    const held_out_points* held_;
};

// Labelled points Z with the neighbourhood objective over the k nearest other points of each
// (of any class), which the refresh finds under the current M (the first objective finds them
// for the first time); the block table T (3 x 30N) of the start gives the mean target
// distance, and the held-out figure is labelled_fit's. Frees its lists with it.
class neighbourhood_fit final : public fit_problem {
public:
    neighbourhood_fit(const labelled_points& Z, int32_t k, double* T, const held_out_points* held)
        : Z_(Z), k_(k), triplets_(Z, nullptr, T, held)
    {
        d = Z.d;
    }
    ~neighbourhood_fit() override;
    neighbourhood_fit(const neighbourhood_fit&) = delete;
    neighbourhood_fit& operator=(const neighbourhood_fit&) = delete;
    fit_status objective(const double* M, double* G, double* L, double* f) override;
    bool holds_out() const override { return triplets_.holds_out(); }
    fit_status held_out_figure(const double* M, double* figure) override
    {
        return triplets_.held_out_figure(M, figure);
    }
    bool refreshes() const override { return true; }
    fit_status refresh(const double* M) override;
    fit_status mean_target_distance(const double* M, double* mean) override
    {
        return triplets_.mean_target_distance(M, mean);
    }

private:
    labelled_points Z_;
    int32_t k_;
    labelled_fit triplets_;  // the start's block table, which is never refreshed here
    int32_t* neighbours_ = nullptr;
};

// Points Z (d x N) and a general table T (3 x K) that stays as given (triplet_objective);
// T_held (3 x K_held, K_held may be 0): held-out triplets, whose figure is their mean hinge
// loss L (a count of misordered triplets reaches 0 early and then cannot choose).
class triplet_fit final : public fit_problem {
public:
    triplet_fit(const double* Z, int32_t d_, int32_t N, const double* T, int32_t K, const double* T_held,
                int32_t K_held)
        : Z_(Z), N_(N), T_(T), K_(K), T_held_(T_held), K_held_(K_held)
    {
        d = d_;
    }
    fit_status objective(const double* M, double* G, double* L, double* f) override;
    bool holds_out() const override { return K_held_ > 0; }
    fit_status held_out_figure(const double* M, double* figure) override;
    bool refreshes() const override { return false; }
    fit_status refresh(const double*) override { return fit_status::done; }

private:
    const double* Z_;
    int32_t N_;
    const double* T_;
    int32_t K_;
    const double* T_held_;
    int32_t K_held_;
};
