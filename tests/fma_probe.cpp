// Built with contraction on, for the FMA scan's own test: a scan that finds nothing here is
// blind. A product added to a double, and the same on a vector of two.
typedef double two_doubles __attribute__((vector_size(16)));

double fused_product_sum(double a, double b, double c)
{
    return a * b + c;
}

two_doubles fused_product_sums(two_doubles a, two_doubles b, two_doubles c)
{
    return a * b + c;
}
