function [train, test] = split_two_to_one(y, seed)
%SPLIT_TWO_TO_ONE  Training and test samples, two to one within each class.
%   Every third sample of each class, taken in a shuffled order, is a test sample. The shuffle
%   has its own generator, so that MATLAB and Octave draw the same split.
  key = lcg_stream(seed, numel(y));
  is_test = false(size(y));
  for c = unique(y)
    members = find(y == c);
    [~, order] = sort(key(members));
    is_test(members(order(3:3:end))) = true;
  end
  train = find(~is_test);
  test = find(is_test);
end
