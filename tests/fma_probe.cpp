// Built with contraction on, for the FMA scan's own test: a scan that finds nothing here is
// blind. A product added in one expression, and the same in a loop the vectoriser takes.
double fused_product_sum(double a, double b, double c)
{
    return a * b + c;
}

void fused_product_sums(double* y, const double* a, const double* b, int n)
{
    for (int i = 0; i < n; ++i) y[i] = a[i] * b[i] + y[i];
}
