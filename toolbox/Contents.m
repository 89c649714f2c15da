% tripletmex: triplet-loss metric learning plug-ins.
%
% Add this folder to the path after building the plug-ins into it (build_plugins). Every
% distance is squared; the loss is the mean smoothed hinge h(v) of the margins
% v = D(anchor, impostor) - D(anchor, target): 0.5 - v for v <= 0, 0.5*(1 - v)^2 for
% 0 < v < 1, and 0 for v >= 1. Large calls run on several threads with the same bits as
% on one; setenv('TRIPLETMEX_NUM_THREADS', '1') keeps them on one (help tripletloss).
%
% General triplet tables (3 x K, one triplet per column) under a Mahalanobis matrix M
%   tripletderivloss  - Gradient with respect to M, and mean loss.
%   tripletderiv      - Gradient with respect to M.
%   tripletloss       - Mean loss.
%
% Block triplet tables (3 targets x 10 impostors per point) under M
%   blockderivloss    - Gradient with respect to M, and mean loss.
%   blockloss         - Mean loss.
%
% Block triplet tables under the squared Euclidean distance
%   euclidloss        - Mean loss.
%   euclidweightsloss - Per-triplet weights (twice the hinge slope), and mean loss.
%   euclidlossslopes  - Mean loss, and per-triplet slopes divided by K.
%
% Selection
%   colsmallest       - The k smallest entries of every column, with their row numbers.
%
% Metric learning for k-nearest-neighbour classification (M-code on the plug-ins; X is
% d x N, one point per column, with N labels)
%   learnmetric       - Learn a Mahalanobis matrix M for k-nearest-neighbour classification.
%   blocktable        - Block triplet table of target neighbours and impostors under M.
%   knnerror          - k-nearest-neighbour classification error under M.
%
% Building
%   build_plugins     - Build the nine plug-ins from source with mex (MATLAB) or
%                       mkoctfile --mex (GNU Octave).
