function [M, info] = learnmetric(X, second, varargin)
%LEARNMETRIC  Learn a Mahalanobis matrix M for k-NN classification.
%
%   M = LEARNMETRIC(X, labels) learns, from the points X (d x N, one per
%   column) and their N labels, a d x d positive semidefinite matrix M under
%   which each point's nearest neighbours share its label: below 2000 points
%   each point lies nearer to its 3 target neighbours (nearest points of its
%   label) than to any point of another label, by a margin of one; from 2000
%   on the share of its label in its weighted neighbourhood rises. Use M
%   with KNNCLASSIFY to predict the labels of new points, with KNNERROR to
%   measure the error, or with BLOCKTABLE and any plug-in; distances are
%   squared, D(a, b) = (a - b)' * M * (a - b).
%
%   M = LEARNMETRIC(X, T) learns M from relative comparisons alone, without
%   labels: T is a 3 x K table of triplets (anchor a, target j, impostor l:
%   "a is nearer to j than to l"), and M makes D(a, l) exceed D(a, j) by the
%   margin of one (see Triplets below).
%   M = LEARNMETRIC(..., Name, Value, ...) sets the options below; with
%   'Clusters', K > 1, M is a model of K metrics, one per cluster of the points
%   (see Several metrics below), which KNNCLASSIFY and KNNERROR take as M.
%   [M, info] = LEARNMETRIC(...) also returns what the solver did.
%
%   The fit is projected gradient descent on the block triplet loss (BLOCKLOSS)
%   plus a pull on the targets or, by default with 2000 points or more, on the
%   neighbourhood objective ('Objective'); with 2000 points or more a fifth of
%   each label is held out to choose the iterate. The objectives, the solver
%   and these choices are set out below the options and outputs.
%
%   Inputs
%     X       d x N double, one point per column; NaN and Inf are not allowed.
%     labels  the N labels: numeric or logical, char rows, cellstr, string or
%             categorical, as for BLOCKTABLE; at least two distinct labels,
%             each carried by at least 4 points.
%     T       or, in place of the labels, a numeric 3 x K matrix of point
%             numbers from 1 to N (columns of X), K >= 1. The two forms are
%             told apart by the second input's shape: a vector of N labels is
%             labels (so a 3 x 1 input is labels when N = 3), any other
%             numeric input with 3 rows is a triplet table.
%
%   Options (names in any case)
%     'MaxIter'    iterations, a whole number from 0 to 2^31 - 1 (default 20).
%     'M0'         the start, d x d finite real; its symmetric part is
%                  projected onto the positive semidefinite matrices and must
%                  not vanish. The default is the identity scaled to the data:
%                  c * eye(d), or c * diag(1 ./ var(X, 0, 2)) (features of
%                  variance 0 weighted 0) when the leave-one-out 3-NN error
%                  (KNNERROR) of the training points under the standardised
%                  features is lower than under the Euclidean distance; c
%                  makes the mean squared distance from a point to its targets
%                  1, so that the unit margin is on the scale of the
%                  neighbourhoods.
%     'Refresh'    iterations between refreshes of the impostors (of the
%                  neighbours, with 'neighbourhood'), a whole number from
%                  1 to 2^31 - 1 (default 5; without effect with T).
%     'Holdout'    the share of each label (of the table, with T) held out to
%                  choose the iterate, from 0 to 0.2: every
%                  round(1 / Holdout)-th point of the label (triplet of T); 0
%                  for none. Default 0.2 with 2000 points (triplets of T) or
%                  more, 0 with fewer.
%     'Objective'  what the fit of labels minimises: 'triplets' (the block
%                  table's triplets and pull, below), 'neighbourhood' (each
%                  point's share of its neighbourhood in its label, below) or
%                  'auto' (default): 'neighbourhood' with 2000 points or
%                  more, 'triplets' with fewer. Without effect with T.
%     'Rank'       the largest rank of M, a whole number >= 1 (default d: any
%                  rank); above d it is d.
%     'Tolerance'  the relative move below which the solver stops, >= 0
%                  (default 1e-3).
%     'Clusters'   the count K of metrics, a whole number from 1 to N (default
%                  1: the single metric); above 1 with labels only.
%     'ClusterRounds'  the fits of each cluster's metric, each on the triplets
%                  of the one before, a whole number from 1 to 4 (default 2).
%     'Display'    'off' (default), 'final' (one line at the end) or 'iter' (a
%                  line per iteration: objective, loss, step, accepted or
%                  rejected, impostors refreshed, elapsed time).
%     'Monitor'    a function handle f, called as f(M) with the start and with
%                  M after each iteration (the current iterate, in the
%                  coordinates of X, which with held-out points need not be
%                  the M returned); it returns a real scalar, kept in
%                  info.monitor. For example the test error per iteration:
%                  @(M) knnerror(Xtrain, ytrain, Xtest, ytest, M, 3).
%
%   Outputs
%     M     d x d, symmetric positive semidefinite, for the coordinates of X;
%           with 'Clusters', K > 1, the model, a struct:
%       M        d x d x K, the metric of each cluster
%       L        r x d, the single metric's factor (as info.L)
%       centres  r x K, the centre of each cluster in the coordinates L * X
%       global   d x d, the single metric (the M of the fit without clusters)
%     info  struct:
%       objective, loss  f and its hinge part (with 'neighbourhood': f and the
%                        share of the points the neighbourhood's weights give
%                        another label) at M0 (element 1) and after each
%                        iteration (element i + 1, on the table of the next
%                        iteration, so after a refresh on the new table), for
%                        the points fitted
%       step             the step tried in each iteration
%       accepted         logical, whether that step was accepted
%       refreshed        logical, whether the impostors were refreshed after
%                        the iteration
%       iterations       the count of iterations run
%       stop             why the solver stopped: 'MaxIter', 'Tolerance' (a
%                        step moved M by less than the tolerance), or
%                        'Stationary' (no step of any size it tried lowered
%                        the objective: M is the start)
%       time             seconds for the whole call
%       M0, start        the start used, and 'identity', 'standardised' or
%                        'given'
%       targets          3 x N, the targets of each point as column numbers of
%                        X (BLOCKTABLE's second output on the points fitted);
%                        0 for a held-out point; 3 x 0 with T
%       holdout          1 x N logical, the points held out (1 x K, the
%                        triplets, with T)
%       holdout_error    the share of held-out points misclassified (with T:
%                        the mean loss TRIPLETLOSS of the held-out triplets)
%                        at M0 (element 1) and after each iteration (element
%                        i + 1); empty with 'Holdout', 0
%       best             the iteration whose iterate M is (0: the start); with
%                        'Holdout', 0 the last one
%       monitor          what 'Monitor' returned at M0 (element 1) and after
%                        each iteration (element i + 1); empty without a
%                        'Monitor'
%       L                r x d with r = min('Rank', d) (d by default),
%                        L' * L = M up to rounding (about d * eps * norm(M)):
%                        row i is sqrt(e_i) times the unit eigenvector of M's
%                        i-th largest eigenvalue e_i (0 where e_i <= 0)
%       clusters         with 'Clusters', K > 1: 1 x N, the cluster of every
%                        point, from 1 (the other fields are the single
%                        metric's)
%       minimised        'triplets' or 'neighbourhood': the objective the fit
%                        minimised ('triplets' with T)
%       cluster_iterations  with K > 1: 1 x K, the iterations of each
%                        cluster's last fit (0 for a cluster left empty)
%
%   Objective. With the block table T of BLOCKTABLE (point p, its targets
%   j_1(p), j_2(p), j_3(p), and for each target its 10 impostors l),
%   K = 30*N triplets t = (p, j, l), margins v_t = D(x_p, x_l) - D(x_p, x_j)
%   and the smoothed hinge h with a unit margin,
%       f(M) = (1/K) * ( sum_{t=1..K} h(v_t)
%                        + sum_{p=1..N} sum_{a=1..3} D(x_p, x_{j_a(p)}) ),
%       h(v) = 0.5 - v              for v <= 0,
%       h(v) = 0.5 * (1 - v)^2      for 0 < v < 1,
%       h(v) = 0                    for v >= 1.
%   The hinge alone falls to 0 as M is scaled up; the second sum, each point's
%   distance to its targets counted once beside its 30 triplets, grows with
%   the scale and so fixes it. The hinge part is BLOCKLOSS(X, T, M), up to
%   rounding: the fit forms f and its gradient from the pairs the table names,
%   each pair's outer product weighted by 1 minus the slopes of its triplets
%   (a target) or by their sum (an impostor), which takes about 3*N*d^2
%   multiply-adds where BLOCKDERIVLOSS takes 60*N*d^2. The targets are chosen
%   once, under M0; the impostors are those of the current M, refreshed every
%   few iterations (f is then the objective on the new table).
%
%   Neighbourhood. With 'Objective', 'neighbourhood' (the default with 2000
%   points or more) each fitted point p weighs its 50 nearest other fitted
%   points q under the current M (of any label; found again every 'Refresh'
%   iterations, when M has changed) by exp(-D(x_p, x_q)), and
%       f(M) = (1/N) * sum_{p=1..N} -log(P_p),
%       P_p  = sum_{q of p's label} exp(-D_pq) / sum_{all q} exp(-D_pq),
%   P_p being the chance that a neighbour drawn by those weights has p's
%   label (a point without a neighbour of its label adds nothing). The loss
%   is (1/N) * sum_p (1 - P_p). Each sum is formed relative to its smallest
%   distance, with exp and log of the toolbox's own (the same bits on every
%   machine), and the gradient is (1/N) times the sum over the pairs of
%   (q_pq - w_pq) * (x_p - x_q) * (x_p - x_q)', with
%   w_pq = exp(-D_pq) / sum_{all q} and q_pq the same over p's label (0 for
%   another label). Unlike the triplets, whose targets stay those of M0, the
%   neighbours the fit draws together follow M. The start, the solver and the
%   held-out points are those of the triplets; the scale of M is now that of
%   the weights, which M0 sets to a unit mean target distance. On validation
%   folds of Fashion-MNIST's training images (8 000 and 50 000 points, 64 and
%   164 dimensions) it gave 0.5 to 0.9 points lower 3-NN errors than the
%   triplets; on wine and digits (160 and 1 617 points) higher ones, hence
%   'auto', whose switch is that of the hold-out.
%
%   Solver. Steps are taken on Mz = M ./ (s * s') in the coordinates
%   Z = diag(s) * X, s = sqrt(diag(M0)) (1 where that is 0), where M0 has a
%   unit diagonal; each iteration
%     C = P(Mz - step * G),   G = df/dMz,
%   with P the projection onto the positive semidefinite matrices (the
%   symmetric part, its negative eigenvalues set to 0). C is accepted when
%   f(C) < f(Mz), and the step grows by 1.2; otherwise C is dropped (the step
%   is undone) and the step halves. The first step,
%   0.1 * norm(Mz0, 'fro') / norm(G, 'fro'), moves Mz by at most a tenth of its
%   norm. Every 'Refresh' iterations, when M has changed, BLOCKTABLE finds the
%   impostors under the current M for the same targets. The solver stops after
%   'MaxIter' iterations, or when a step, accepted or not, moves Mz by at most
%   'Tolerance' * norm(Mz, 'fro').
%
%   Triplets. With a table T in place of the labels the objective is the
%   general-triplet loss (TRIPLETLOSS) plus the same pull, each triplet's
%   target distance weighing 1/10 (as each target pair of a block table is
%   named by 10 triplets, so that on a block table the two forms have the same
%   objective):
%       f(M) = (1/K) * sum_{t=1..K} ( h(v_t) + D(x_{a_t}, x_{j_t}) / 10 ).
%   The pull is the counterweight that fixes the scale of M. The table stays
%   as given (no refresh); the default start is c * eye(d), or
%   c * diag(1 ./ var(X, 0, 2)) when fewer triplets of T are misordered under
%   the standardised features, c making the mean squared distance from an
%   anchor to its target 1. By default, with 2000 triplets or more, every 5th
%   triplet (in table order) is held out, and M is the iterate of the lowest
%   mean loss h over the held-out triplets (their count of misordered
%   triplets, D(a, l) <= D(a, j), soon reaches 0 and then cannot choose).
%
%   Low rank. With 'Rank', r < d, each projection keeps only the r largest
%   eigenvalues (the nearest positive semidefinite matrix of rank at most r),
%   so M = L' * L with L the r x d map returned in info.L, and Z = L * X embeds
%   the points in r dimensions, where the Euclidean distance is that of M
%   (r = 2 or 3 gives a map to plot). The default start is then the start
%   above restricted to the r leading principal axes of the points (in the
%   start's coordinates), scaled again to a unit mean target distance; the
%   targets stay those of the full start. A given M0 is first cut to its
%   rank-r part.
%
%   Held-out points. The objective keeps falling long after the 3-NN error has
%   stopped improving, and on large overlapping classes it can make that error
%   worse. So by default, with 2000 points or more, every 5th point of each
%   label (in the order of X) is held out of the fit: it is no target, anchor
%   or impostor. (With fewer, the few held-out points choose an iterate by
%   chance and the fit misses them more than the choice gains: the default
%   fits on every point.) At the start and after each accepted step the
%   held-out points are classified by the 3-NN vote of the fitted points (as
%   KNNERROR), and M is the iterate with the fewest errors, the earliest of
%   equals, which may be the start. 'Holdout', 0 fits on every point and
%   returns the last iterate.
%
%   Several metrics. With 'Clusters', K > 1, the single metric M.global is
%   fitted first, as without the option. The points are then clustered in its
%   coordinates Z = L * X by Lloyd's iterations (at most 20) from a
%   farthest-point start: the first centre the point nearest the mean of Z,
%   each next one the point farthest from the centres chosen. Each cluster's
%   metric starts from M.global; each round takes the block table of all the
%   points under the metric of the round before, keeps the triplets anchored
%   at the cluster's points (their targets and impostors among all the
%   points) and fits the metric on them as a triplet table, with the options
%   given ('MaxIter', 'Holdout', 'Rank' ...). A cluster left without points
%   keeps M.global. KNNCLASSIFY and KNNERROR classify each query under the
%   metric of its cluster: the nearest centre of L * q (squared Euclidean
%   distance, the lower cluster of equals), its neighbours searched among all
%   the reference points. 'Display' and 'Monitor' follow the single metric's
%   fit; 'Display' adds a line of the cluster sizes.
%
%   Same bits everywhere: the search, the table, the projection (a cyclic
%   Jacobi eigensolver of the toolbox's own) and every sum of the solver run in
%   the toolbox's compiled code in one fixed order, without BLAS or LAPACK, so
%   M and every figure of info are the same on every machine, BLAS, thread
%   count and instruction set.
%
%   Scale: learnmetric(c * X, ...) returns M / c^2 (the same bits for c a power
%   of two): points whose spread is far from 1 are fitted scaled by a power of
%   two. Where M itself would leave the range of doubles, or no step changes
%   the objective at the scale of a given M0, it raises tripletmex:nonFinite
%   saying which.
%
%   Ctrl-C stops the fit within a second, with or without 'Display'; what is
%   computed next is the same as in a fresh process.
%
%   Memory and speed: no N x N matrix is formed. One iteration costs one
%   evaluation of f and its gradient, a d x d projection and, after an
%   accepted step, a 3-NN search of the held-out points among the fitted ones;
%   a refresh and the default start cost one pass over all pairs of points
%   each (the start two more, for its leave-one-out errors), about N^2 * d
%   multiply-adds, on several threads (help tripletmex). The extra memory is
%   O(d*N): the 3 x 30N table twice and a few d x N copies of X: N = 60 000
%   points of d = 64 need well under 1 GB. With 'Display' 'iter' or a
%   'Monitor' the compiled fit calls back after each iteration, so each line
%   or value comes as it happens.
%
%   Errors (identifiers), raised before any work except where said
%     tripletmex:inputCount      fewer than 2 inputs
%     tripletmex:badTriplets     T not 3 x K whole point numbers from 1 to N
%     tripletmex:tripletsInRows  a numeric K x 3 second input (K ~= 3): a
%                                table with one triplet per row, to pass as
%                                T.'
%     tripletmex:unknownOption   an option name that does not exist, or a
%                                name not text
%     tripletmex:badOptionValue  an option without a value or with a bad one
%                                ('Clusters' above N, or above 1 with T);
%                                also a 'Monitor' that returns no real scalar,
%                                when it first does
%     tripletmex:tooLarge        more points to fit than one block table holds
%                                (about 23.8 million)
%     tripletmex:outOfMemory     the memory the fit needs cannot be had (the
%                                bytes asked for are in the message), when it
%                                is asked for
%     tripletmex:nonFinite       (during the fit) distances that overflow, an
%                                M that leaves the range of doubles, or an
%                                objective no step changes
%   and those of BLOCKTABLE for X and labels: tripletmex:badPoints,
%   :nonFinite, :badLabels, :labelCount, :fewLabels, :smallLabel.
%
%   Example (one feature tells the labels apart, three of larger noise do not:
%   learn on one half, measure the 3-NN error on the other, against the
%   Euclidean distance's)
%     y = randi(3, 1, 600);
%     X = [2 * y + 0.4 * randn(1, 600); 3 * randn(3, 600)];
%     train = 1:2:600;  test = 2:2:600;
%     [M, info] = learnmetric(X(:, train), y(train), 'Display', 'iter');
%     err = knnerror(X(:, train), y(train), X(:, test), y(test), M, 3);
%     err0 = knnerror(X(:, train), y(train), X(:, test), y(test), eye(4), 3);
%
%   Example (a 2-D map of the same points, to plot; demo learnmetric draws it)
%     [M2, info] = learnmetric(X, y, 'Rank', 2);
%     Z = info.L * X;  [~, ~, g] = unique(y);  scatter(Z(1, :), Z(2, :), 20, g);
%
%   Example (a metric per cluster: points of two groups far apart, feature 1
%   telling the labels apart in one and feature 2 in the other)
%     g = mod(0:399, 2);  y = randi(2, 1, 400);  s = y + 0.2 * randn(1, 400);
%     c = 40 * randn(1, 400);
%     X = [g .* c + (1 - g) .* s; (1 - g) .* c + g .* s; 100 * g];
%     [model, info] = learnmetric(X, y, 'Clusters', 2);
%     err = knnerror(X, y, model, 3);           % each point under its cluster's
%     err1 = knnerror(X, y, model.global, 3);   % under the single metric
%
%   Example (from triplets alone: points on a line, and triplets that state
%   their order)
%     x = 0:9;  X = [x; 5 * randn(1, 10)];  [a, j, l] = ndgrid(1:10);
%     keep = abs(x(a) - x(j)) < abs(x(a) - x(l)) & a ~= j;
%     T = [a(keep), j(keep), l(keep)]';
%     M = learnmetric(X, T, 'MaxIter', 50);   % weighs the first coordinate
%
%   See also KNNCLASSIFY, KNNERROR, BLOCKTABLE, NEARESTCOLUMNS, BLOCKLOSS,
%   TRIPLETLOSS.

  started = tic;
  if nargin < 2
    error('tripletmex:inputCount', 'learnmetric takes X, labels (or a triplet table T) and name-value options.');
  end
  d = size(X, 1);
  options = parse_options(varargin, d);
  check_points(X, 'X');
  N = size(X, 2);
  rank = d;
  if ~isempty(options.Rank)
    rank = min(options.Rank, d);
  end
  M0 = options.M0;
  if ~isempty(M0) && rank < d
    [M0, ~] = run_plugin('learnmetric', 'psd_part', M0, rank);
    if ~any(M0(:))
      error('tripletmex:badOptionValue', 'Option ''M0'' has no positive semidefinite part of rank %d.', rank);
    end
  end
  triplets = is_triplet_table(second, N);
  if ~triplets && isnumeric(second) && ndims(second) == 2 && size(second, 2) == 3 && size(second, 1) ~= 3 ...
      && ~isvector(second)
    error('tripletmex:tripletsInRows', ['The second input has %d rows of 3, not 3 rows: for one triplet ' ...
          'per row, pass T.'' (the transpose).'], size(second, 1));
  end
  if triplets
    T = checked_triplets(second, N);
    classes = [];
  else
    T = [];
    classes = label_classes(second, [d N]);
  end
  clusters = options.Clusters;
  if clusters > 1 && triplets
    error('tripletmex:badOptionValue', ['Option ''Clusters'' above 1 needs labels: a triplet table T fits ' ...
          'a single metric.']);
  end
  if clusters > N
    error('tripletmex:badOptionValue', 'Option ''Clusters'' must be at most %d, the count of points.', N);
  end
  holdout = options.Holdout;
  if isempty(holdout)
    holdout = -1;  % automatic: 0.2 with 2000 points (triplets) or more, else none
  end
  objective = find(strcmp(options.Objective, {'triplets', 'neighbourhood', 'auto'})) - 1;
  settings = [options.MaxIter, options.Refresh, holdout, options.Tolerance, rank, clusters, ...
              options.ClusterRounds, objective];
  % With 'Display' 'iter' or a 'Monitor' the fit reports to fit_report after the start and
  % after each iteration, so each line or value comes as it happens.
  show = strcmp(options.Display, 'iter');
  observer = [];
  if show || ~isempty(options.Monitor)
    context = struct('monitor', options.Monitor, 'show', show, 'started', started, 'd', d, 'N', N, ...
                     'K', size(T, 2), 'rank', rank, 'triplets', triplets);
    observer = @(M, progress) fit_report(M, progress, context);
  end
  [M, L, M0, kind, targets, held, records, summary, monitor, failure, status, centres, cluster_of, metrics, ...
   cluster_iterations] = run_plugin('learnmetric', 'fit_metric', X, classes, T, M0, settings, observer, @fit_pause);
  if ~isempty(failure)
    rethrow(failure{1});
  end
  switch status
    case 1
      error('tripletmex:nonFinite', 'The distances under M overflow to Inf or NaN.');
    case 2
      error('tripletmex:nonFinite', ['The learned M (or the start) overflows or underflows for points of ' ...
            'this scale: M scales as 1/c^2 with the points c * X; scale X toward 1.']);
    case 3
      if summary(7) == 1
        error('tripletmex:nonFinite', ['No step changed the objective: under M0 the distances between ' ...
              'neighbouring points are too small for a step to show; start from a larger M0.']);
      end
      error('tripletmex:nonFinite', ['No step changed the objective: under M0 the distances from the ' ...
            'points to their targets are too small next to the margin of 1 for a step to show; start ' ...
            'from a larger M0.']);
  end
  held = held ~= 0;
  if triplets
    targets = zeros(3, 0);
  end
  starts = {'identity', 'standardised', 'given'};
  stops = {'MaxIter', 'Tolerance', 'Monitor', 'Stationary'};
  objectives = {'triplets', 'neighbourhood'};
  info = struct('objective', [summary(4), records(1, :)], 'loss', [summary(5), records(2, :)], ...
                'step', records(3, :), 'accepted', records(4, :) ~= 0, 'refreshed', records(5, :) ~= 0, ...
                'iterations', summary(1), 'stop', stops{summary(2) + 1}, 'time', 0, 'M0', M0, ...
                'start', starts{kind + 1}, 'targets', targets, 'monitor', zeros(1, 0), 'holdout', held, ...
                'holdout_error', zeros(1, 0), 'best', summary(3), 'L', L, ...
                'minimised', objectives{summary(7) + 1});
  if ~isempty(options.Monitor)
    info.monitor = monitor;
  end
  if any(held)
    info.holdout_error = [summary(6), records(6, :)];
  end
  if clusters > 1
    info.clusters = cluster_of;
    info.cluster_iterations = cluster_iterations;
    M = struct('M', reshape(metrics, d, d, clusters), 'L', L, 'centres', centres, 'global', M);
  end

  info.time = toc(started);
  if ~strcmp(options.Display, 'off')
    chosen = '';
    if any(held) && triplets
      chosen = sprintf('; M from iteration %d, held-out loss %.6f (start %.6f)', info.best, ...
                       info.holdout_error(info.best + 1), info.holdout_error(1));
    elseif any(held)
      chosen = sprintf('; M from iteration %d, held-out 3-NN error %.2f %% (start %.2f %%)', info.best, ...
                       info.holdout_error(info.best + 1) * 100, info.holdout_error(1) * 100);
    end
    fprintf('learnmetric: %d iterations (%s), %d steps accepted, objective %.6f, loss %.6f, %.3f s%s\n', ...
            info.iterations, info.stop, sum(info.accepted), info.objective(end), info.loss(end), info.time, chosen);
    if clusters > 1
      fprintf('learnmetric: %d clusters of %s points, a metric each after %s iterations\n', clusters, ...
              mat2str(accumarray(info.clusters(:), 1, [clusters 1])'), mat2str(info.cluster_iterations));
    end
  end
end

% The second input is a triplet table when it is a numeric 3 x K matrix that is not a vector
% of N labels (a 3 x 1 table of N = 3 points is taken as labels).
function yes = is_triplet_table(second, N)
  yes = isnumeric(second) && ndims(second) == 2 && size(second, 1) == 3 && size(second, 2) >= 1 ...
        && ~(isvector(second) && numel(second) == N);
end

function T = checked_triplets(T, N)
  if ~isreal(T) || issparse(T) || any(T(:) ~= round(T(:))) || any(T(:) < 1) || any(T(:) > N)
    error('tripletmex:badTriplets', 'T must be 3 x K point numbers from 1 to %d, the columns of X.', N);
  end
  T = double(T);
end

function options = parse_options(args, d)
  options = struct('MaxIter', 20, 'M0', [], 'Refresh', 5, 'Tolerance', 1e-3, 'Display', 'off', 'Monitor', [], ...
                   'Holdout', [], 'Rank', [], 'Clusters', 1, 'ClusterRounds', 2, 'Objective', 'auto');
  known = fieldnames(options);
  for i = 1:2:numel(args)
    name = args{i};
    if isa(name, 'string')
      name = char(name);
    end
    if ~ischar(name) || size(name, 1) ~= 1
      error('tripletmex:unknownOption', 'Option names must be text, such as ''MaxIter''.');
    end
    match = find(strcmpi(name, known));
    if isempty(match)
      error('tripletmex:unknownOption', 'Unknown option ''%s''; the options are %s.', name, ...
            strjoin(known', ', '));
    end
    name = known{match};
    if i == numel(args)
      error('tripletmex:badOptionValue', 'Option ''%s'' has no value.', name);
    end
    options.(name) = checked_value(name, args{i + 1}, d);
  end
end

function value = checked_value(name, value, d)
  if issparse(value)
    value = full(value);
  end
  switch name
    case {'MaxIter', 'Refresh'}
      least = strcmp(name, 'Refresh');
      if ~is_real_scalar(value) || value ~= round(value) || value < least || value > intmax('int32')
        error('tripletmex:badOptionValue', 'Option ''%s'' must be a whole number from %d to %d.', name, least, ...
              intmax('int32'));
      end
      value = double(value);
    case 'Tolerance'
      if ~is_real_scalar(value) || value < 0
        error('tripletmex:badOptionValue', 'Option ''Tolerance'' must be a finite number of at least 0.');
      end
      value = double(value);
    case 'Clusters'
      if ~is_real_scalar(value) || value ~= round(value) || value < 1
        error('tripletmex:badOptionValue', 'Option ''Clusters'' must be a whole number of at least 1.');
      end
      value = double(value);
    case 'ClusterRounds'
      if ~is_real_scalar(value) || value ~= round(value) || value < 1 || value > 4
        error('tripletmex:badOptionValue', 'Option ''ClusterRounds'' must be a whole number from 1 to 4.');
      end
      value = double(value);
    case 'Rank'
      if ~is_real_scalar(value) || value ~= round(value) || value < 1
        error('tripletmex:badOptionValue', 'Option ''Rank'' must be a whole number of at least 1.');
      end
      value = double(value);
    case 'Holdout'
      if ~is_real_scalar(value) || value < 0 || value > 0.2
        error('tripletmex:badOptionValue', 'Option ''Holdout'' must be a number from 0 to 0.2.');
      end
      value = double(value);
    case 'Display'
      if isa(value, 'string')
        value = char(value);
      end
      if ~ischar(value) || ~any(strcmpi(value, {'off', 'final', 'iter'}))
        error('tripletmex:badOptionValue', 'Option ''Display'' must be ''off'', ''final'' or ''iter''.');
      end
      value = lower(value);
    case 'Objective'
      if isa(value, 'string')
        value = char(value);
      end
      if ~ischar(value) || ~any(strcmpi(value, {'auto', 'triplets', 'neighbourhood'}))
        error('tripletmex:badOptionValue', ['Option ''Objective'' must be ''auto'', ''triplets'' or ' ...
              '''neighbourhood''.']);
      end
      value = lower(value);
    case 'Monitor'
      if ~isa(value, 'function_handle')
        error('tripletmex:badOptionValue', 'Option ''Monitor'' must be a function handle.');
      end
    case 'M0'
      if ~isnumeric(value) || ~isreal(value) || ~isequal(size(value), [d d]) || ~all(isfinite(value(:)))
        error('tripletmex:badOptionValue', 'Option ''M0'' must be a finite real %d x %d matrix.', d, d);
      end
      [value, ~] = run_plugin('learnmetric', 'psd_part', double(full(value)), max(d, 1));
      if ~any(value(:))
        error('tripletmex:badOptionValue', 'Option ''M0'' has no positive semidefinite part.');
      end
  end
end

function yes = is_real_scalar(value)
  yes = isnumeric(value) && isreal(value) && isscalar(value) && isfinite(value);
end

%!test
%! % The start, worked out by hand: two labels of four points, 0 errors under the Euclidean
%! % distance, so the identity scaled to make the mean squared distance to the targets 1.
%! % Those distances are 1, 5, 10 | 1, 2, 5 | 1, 2, 5 | 1, 5, 10 in each label: mean 4.
%! X = [0 1 2 3 10 11 12 13; 0 0 1 1 0 0 1 1];
%! [M, info] = learnmetric(X, [1 1 1 1 2 2 2 2], 'MaxIter', 0, 'Holdout', 0);
%! assert(M, eye(2) / 4, 1e-15);
%! assert(info.M0, M);
%! assert(info.start, 'identity');
%! assert(info.targets, [2 1 4 3 6 5 8 7; 3 3 2 2 7 7 6 6; 4 4 1 1 8 8 5 5]);
%! assert([info.iterations, info.best, numel(info.objective)], [0 0 1]);
%! assert(isempty(info.holdout_error) && ~any(info.holdout));
%!test
%! % One informative feature beside six of noise: the learned M weighs the first most and
%! % classifies new points better than the Euclidean distance does. With 'Holdout', 0.2 every
%! % 5th point of each label is held out, and M is the iterate that classifies them best, the
%! % earliest of equals.
%! i = 0:119;
%! y = 1 + mod(i, 2);
%! noise = @(a, b) mod(a * i + b, 97) / 97;
%! X = [0.5 * y + 0.4 * noise(31, 5); noise(41, 7); noise(53, 11); noise(61, 13); noise(71, 17); noise(83, 19); noise(89, 23)];
%! train = mod(i, 3) < 2;
%! [M, info] = learnmetric(X(:, train), y(train), 'Monitor', @(M) M(1, 1), 'Holdout', 0.2);
%! assert(isequal(M, M') && min(eig(M)) > -1e-12 * norm(M));
%! assert(M(1, 1) > 2 * max(diag(M(2:end, 2:end))));
%! euclidean = knnerror(X(:, train), y(train), X(:, ~train), y(~train), eye(7), 3);
%! learned = knnerror(X(:, train), y(train), X(:, ~train), y(~train), M, 3);
%! assert(learned <= euclidean / 2);
%! held = false(1, 80);
%! held([9:10:80, 10:10:80]) = true;  % the 5th, 10th, ... point of each label
%! assert(info.holdout, held);
%! assert(info.best, find(info.holdout_error == min(info.holdout_error), 1) - 1);
%! assert(numel(info.monitor), info.iterations + 1);
%! assert(info.monitor(1), info.M0(1, 1));
%!test
%! % From triplets alone: six points on a line beside a noise coordinate, every triplet the
%! % line's order states; the learned M orders each of them, and 'Rank', 1 gives L' * L.
%! x = 0:5;
%! X = [x; 3 * mod(7 * x + 2, 5)];
%! [a, j, l] = ndgrid(1:6);
%! keep = abs(x(a) - x(j)) < abs(x(a) - x(l)) & a ~= j;
%! T = [a(keep), j(keep), l(keep)]';
%! for r = [2 1]
%!   [M, info] = learnmetric(X, T, 'MaxIter', 60, 'Rank', r);
%!   U = X(:, T(1, :)) - X(:, T(2, :));  W = X(:, T(1, :)) - X(:, T(3, :));
%!   assert(all(sum(W .* (M * W), 1) > sum(U .* (M * U), 1)));
%!   assert(size(info.L), [r 2]);
%!   assert(info.L' * info.L, M, 1e-14 * norm(M));
%!   assert(size(info.targets), [3 0]);
%! end
%!error id=tripletmex:badTriplets learnmetric([0 1 2 3; 0 1 0 1], [1; 2; 5])
%!error id=tripletmex:badOptionValue learnmetric([0 1 2 3; 0 1 0 1], [1; 2; 3], 'Rank', 0)
%!error id=tripletmex:nonFinite learnmetric([0 1 2 3 10 11 12 13; 1e160 * [0 0 1 1 0 0 1 1]], [1 1 1 1 2 2 2 2])
%!error id=tripletmex:nonFinite learnmetric(1e200 * [0 1 2 3 10 11 12 13; 0 0 1 1 0 0 1 1], [1 1 1 1 2 2 2 2])
%!error id=tripletmex:nonFinite learnmetric(1e200 * [0 1 2 3; 0 1 0 1], [1 2 3; 2 3 4; 3 4 1]')
%!error id=tripletmex:badOptionValue learnmetric([0 1 2 3 4 5 6 7], [1 1 1 1 2 2 2 2], 'MaxIter', 1e10)
%!error id=tripletmex:badOptionValue learnmetric(zeros(0, 8), [1 1 1 1 2 2 2 2], 'M0', zeros(0))
%!error id=tripletmex:inputCount learnmetric([0 1 2 3 4 5 6 7])
%!error id=tripletmex:unknownOption learnmetric([0 1 2 3 4 5 6 7], [1 1 1 1 2 2 2 2], 'Iterations', 5)
%!error id=tripletmex:badOptionValue learnmetric([0 1 2 3 4 5 6 7], [1 1 1 1 2 2 2 2], 'MaxIter', -1)
%!error id=tripletmex:badOptionValue learnmetric([0 1 2 3 4 5 6 7], [1 1 1 1 2 2 2 2], 'Holdout', 0.5)
%!error id=tripletmex:badOptionValue learnmetric([0 1 2 3 4 5 6 7], [1 1 1 1 2 2 2 2], 'Objective', 'nca')
%!error id=tripletmex:badOptionValue learnmetric([0 1 2 3 4 5 6 7], [1 1 1 1 2 2 2 2], 'M0', -1)
%!error id=tripletmex:badOptionValue learnmetric([0 1 2 3 4 5 6 7], [1 1 1 1 2 2 2 2], 'Display')
%!error id=tripletmex:nonFinite learnmetric([0 1 2 3 4 5 6 NaN], [1 1 1 1 2 2 2 2])
%!error id=tripletmex:fewLabels learnmetric([0 1 2 3 4 5 6 7], ones(1, 8))
%!error id=tripletmex:smallLabel learnmetric([0 1 2 3 4 5 6 7], [1 1 1 2 2 2 2 2])
%!demo
%! % One feature tells the three labels apart, three of larger noise do not: fit M on
%! % one half, predict the labels of the other half under it, and draw the test points
%! % in the plane of a rank-2 fit, coloured by their labels.
%! y = randi(3, 1, 600);
%! X = [2 * y + 0.4 * randn(1, 600); 3 * randn(3, 600)];
%! train = 1:2:600;  test = 2:2:600;
%! M = learnmetric(X(:, train), y(train));
%! predicted = knnclassify(X(:, train), y(train), X(:, test), M, 3);
%! euclidean = knnerror(X(:, train), y(train), X(:, test), y(test), eye(4), 3);
%! fprintf('3-NN test error: %.1f %% Euclidean, %.1f %% under the learned M\n', ...
%!         100 * euclidean, 100 * mean(predicted ~= y(test)));
%! [~, info] = learnmetric(X(:, train), y(train), 'Rank', 2);
%! Z = info.L * X(:, test);
%! scatter(Z(1, :), Z(2, :), 12, y(test));
%! title('The test points in the plane of learnmetric(X, y, ''Rank'', 2)');
%! xlabel('Z(1, :)');  ylabel('Z(2, :)');
