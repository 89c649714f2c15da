function [predicted, votes] = knn_vote(caller, Xref, class_ref, Xquery, M, k)
%KNN_VOTE  The class that the k nearest reference points under M vote for, for every query.
%   [PREDICTED, VOTES] = KNN_VOTE(CALLER, XREF, CLASS_REF, XQUERY, M, K), on inputs that the
%   public function CALLER checked, takes the K nearest columns of XREF under M of every
%   column of XQUERY (of every column of XREF, its own column left out, where XQUERY is [])
%   and gives, both 1 x Nquery, the class number PREDICTED they vote for (CLASS_REF holds
%   that of each reference point) and VOTES, how many of the K carry it. The class of most votes wins; of classes with equally
%   many, the one whose nearest voter is nearest; neighbours at equal distances come in the
%   order of XREF (NEAREST_NEIGHBOURS). Raises tripletmex:nonFinite where a distance
%   overflows.
%
%   See also KNNCLASSIFY, KNNERROR.
  k = double(full(k));
  [nearest, ~, overflow] = run_plugin(caller, 'nearest_neighbours', Xref, Xquery, M, k);
  if overflow
    error('tripletmex:nonFinite', 'The distances under M overflow to Inf or NaN.');
  end
  neighbours = reshape(class_ref(nearest), size(nearest));
  % For each neighbour, the votes for its class; max takes the first, so the nearest wins a tie.
  support = zeros(size(neighbours));
  for rank = 1:k
    support(rank, :) = sum(bsxfun(@eq, neighbours, neighbours(rank, :)), 1);
  end
  [votes, winner] = max(support, [], 1);
  predicted = neighbours(winner + k * (0:numel(winner) - 1));
end
