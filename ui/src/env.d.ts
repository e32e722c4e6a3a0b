declare const __VORN_SERVICE_ORIGIN__: string;
