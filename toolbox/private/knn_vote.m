function [predicted, votes] = knn_vote(caller, Xref, class_ref, Xquery, M, k)
%KNN_VOTE  The class that the k nearest reference points under M vote for, for every query.
%   [PREDICTED, VOTES] = KNN_VOTE(CALLER, XREF, CLASS_REF, XQUERY, M, K), on inputs that the
%   public function CALLER checked, takes the K nearest columns of XREF under M of every
%   column of XQUERY (of every column of XREF, its own column left out, where XQUERY is [])
%   and gives, both 1 x Nquery, the class number PREDICTED they vote for (CLASS_REF holds
%   that of each reference point) and VOTES, how many of the K carry it. The class of most
%   votes wins; of classes with equally many, the one whose nearest voter is nearest;
%   neighbours at equal distances come in the order of XREF (NEAREST_NEIGHBOURS). M may be a
%   model of several metrics (CHECKED_MODEL): each query then takes its neighbours among all
%   of XREF under the metric of its cluster (NEAREST_CLUSTERS). Raises tripletmex:nonFinite
%   where a distance overflows.
%
%   See also KNNCLASSIFY, KNNERROR.
  k = double(full(k));
  if isstruct(M)
    nearest = model_neighbours(caller, Xref, Xquery, M, k);
  else
    nearest = neighbours(caller, Xref, Xquery, M, k);
  end
  neighbours_class = reshape(class_ref(nearest), size(nearest));
  % For each neighbour, the votes for its class; max takes the first, so the nearest wins a tie.
  support = zeros(size(neighbours_class));
  for rank = 1:k
    support(rank, :) = sum(bsxfun(@eq, neighbours_class, neighbours_class(rank, :)), 1);
  end
  [votes, winner] = max(support, [], 1);
  predicted = neighbours_class(winner + k * (0:numel(winner) - 1));
end

function nearest = neighbours(caller, Xref, Xquery, M, k, varargin)
  [nearest, ~, overflow] = run_plugin(caller, 'nearest_neighbours', Xref, Xquery, M, k, varargin{:});
  if overflow
    error('tripletmex:nonFinite', 'The distances under M overflow to Inf or NaN.');
  end
end

% The k nearest references of each query under the metric of its cluster: one search per
% cluster of queries. Left out of its own list (XQUERY empty), a point is searched as a copy
% of its column with its column number, which the search leaves out.
function nearest = model_neighbours(caller, Xref, Xquery, model, k)
  own = isempty(Xquery);
  if own
    Xquery = Xref;
  end
  cluster = run_plugin(caller, 'nearest_clusters', model.L, model.centres, Xquery);
  nearest = zeros(k, size(Xquery, 2));
  for c = unique(cluster)
    members = find(cluster == c);
    if own
      % The points of the cluster as queries, each leaving its own column out.
      nearest(:, members) = neighbours(caller, Xref, Xquery(:, members), model.M(:, :, c), k, members);
    else
      nearest(:, members) = neighbours(caller, Xref, Xquery(:, members), model.M(:, :, c), k);
    end
  end
end
