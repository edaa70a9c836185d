// Addresses of the hosted services. The workspace client fills them from the release
// settings; until then they are empty, and nothing is fetched from the web host.
export const hostedSettings = {
  /** The product web host that serves workspace thumbnails. */
  gatewayBaseUrl: "",
};
