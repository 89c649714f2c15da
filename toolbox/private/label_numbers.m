function [class_of, values, first] = label_numbers(keys)
%LABEL_NUMBERS  The class number (1, 2, ...) of each label key, the distinct keys, a carrier of each.
%   [CLASS_OF, VALUES, FIRST] = LABEL_NUMBERS(KEYS) takes the 1 x N keys of CHECKED_LABELS
%   (doubles, or a cell of char rows) and gives CLASS_OF, 1 x N, with KEYS(p) equal to
%   VALUES(CLASS_OF(p)), VALUES the distinct keys in sorted order, and FIRST(c) the lowest
%   point number of class c, so that LABELS(FIRST(c)) gives class c back in the labels' own
%   kind. Only equality of keys matters to the callers, never their order.
%
%   See also CHECKED_LABELS, LABEL_CLASSES, KNNCLASSIFY.
  [values, ~, class_of] = unique(keys);
  class_of = reshape(class_of, 1, []);
  first = reshape(accumarray(class_of(:), (1:numel(class_of))', [], @min), 1, []);
end
