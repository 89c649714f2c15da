function text = grouped_count(n)
%GROUPED_COUNT  The whole number n with its digits in groups of three: 60000 -> '60 000'.
  text = sprintf('%d', n);
  for at = numel(text) - 3:-3:1
    text = [text(1:at) ' ' text(at + 1:end)];
  end
end
